#pragma once

// Internal helpers of the XML readers and writers.

#include <cmath>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "korpo/LineBuffer.h"
#include "korpo/NumberFormat.h"
#include "korpo/TextScanner.h"
#include "korpo/Types.h"

namespace morva {
namespace korpo {
namespace xml {

inline std::string at(const std::string& where, const tinyxml2::XMLElement* e)
{
    return where + ", line " + std::to_string(e->GetLineNum());
}

[[noreturn]] inline void fail(const std::string& where, const tinyxml2::XMLElement* e, const std::string& msg)
{
    throw std::runtime_error(at(where, e) + ": <" + e->Name() + "> " + msg);
}

inline std::string attr(const tinyxml2::XMLElement* e, const char* name, const std::string& where, bool required = true)
{
    const char* v = e->Attribute(name);
    if (!v) {
        if (required)
            fail(where, e, std::string("lacks the attribute ") + name);
        return std::string();
    }
    return v;
}

inline double number(const std::string& text, const std::string& where, const tinyxml2::XMLElement* e, const char* what)
{
    TextScanner s(text.c_str(), at(where, e));
    double v = s.number(what);
    if (s.more())
        fail(where, e, std::string("has more than one value in ") + what);
    return v;
}

// Optional numeric attribute; `dflt` when absent.
inline double numberAttr(const tinyxml2::XMLElement* e, const char* name, double dflt, const std::string& where)
{
    const char* v = e->Attribute(name);
    return v ? number(v, where, e, name) : dflt;
}

inline Id idAttr(const tinyxml2::XMLElement* e, const char* name, const std::string& where, bool required = true,
                 Id dflt = 0)
{
    const char* v = e->Attribute(name);
    if (!v) {
        if (required)
            fail(where, e, std::string("lacks the attribute ") + name);
        return dflt;
    }
    TextScanner s(v, at(where, e));
    Id id = s.id(name);
    if (s.more())
        fail(where, e, std::string("has more than one value in ") + name);
    return id;
}

inline VId ids(const tinyxml2::XMLElement* e, const std::string& where)
{
    VId out;
    if (!e)
        return out;
    TextScanner s(e->GetText(), where, e->GetLineNum());
    while (s.more())
        out.push_back(s.id("id"));
    return out;
}

inline std::vector<double> numbers(const tinyxml2::XMLElement* e, const std::string& where)
{
    std::vector<double> out;
    if (!e)
        return out;
    TextScanner s(e->GetText(), where, e->GetLineNum());
    while (s.more())
        out.push_back(s.number("number"));
    return out;
}

// Numbers separated by single spaces, each in its shortest exact form.
template <class Vector>
std::string join(const Vector& v)
{
    std::string s;
    LineBuffer line(s);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            line.put(' ');
        line.number(v[i]);
    }
    line.flush();
    return s;
}

inline std::string num(double v)
{
    std::string s;
    appendNumber(s, v);
    return s;
}

// Child element with the text, only when the text is not empty.
inline void childText(tinyxml2::XMLElement* parent, const char* name, const std::string& text)
{
    if (text.empty())
        return;
    tinyxml2::XMLElement* c = parent->InsertNewChildElement(name);
    c->SetText(text.c_str());
}

// Parses a whole XML file; throws std::runtime_error naming the file and the parser's fault.
inline void load(tinyxml2::XMLDocument& doc, const std::string& file)
{
    const tinyxml2::XMLError err = doc.LoadFile(file.c_str());
    if (err == tinyxml2::XML_ERROR_FILE_NOT_FOUND || err == tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED)
        throw std::runtime_error(file + ": cannot open file");
    if (err != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(file + ": malformed XML (" + std::string(doc.ErrorName()) +
                                 (doc.ErrorLineNum() ? ", line " + std::to_string(doc.ErrorLineNum()) : std::string()) +
                                 ")");
}

inline tinyxml2::XMLElement* root(tinyxml2::XMLDocument& doc, const std::string& file, const char* name)
{
    tinyxml2::XMLElement* r = doc.RootElement();
    if (!r || std::string(r->Name()) != name)
        throw std::runtime_error(file + ": the root element is not <" + name + ">");
    if (const tinyxml2::XMLElement* more = r->NextSiblingElement())
        throw std::runtime_error(file + ", line " + std::to_string(more->GetLineNum()) + ": a second root element <" +
                                 more->Name() + "> follows </" + name + ">");
    return r;
}

// The printer writes carriage returns of names and texts raw, and a reader takes them back as line
// feeds; it writes none of its own, so every one in its output is escaped.
inline std::string print(const tinyxml2::XMLDocument& doc)
{
    tinyxml2::XMLPrinter p;
    doc.Print(&p);
    const std::string raw(p.CStr(), std::size_t(p.CStrSize() > 0 ? p.CStrSize() - 1 : 0));
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

// A new document with the XML declaration and the document-type line for `root`.
inline tinyxml2::XMLElement* newDocument(tinyxml2::XMLDocument& doc, const char* root, const char* dtd)
{
    doc.InsertEndChild(doc.NewDeclaration());
    doc.InsertEndChild(doc.NewUnknown((std::string("DOCTYPE ") + root + " SYSTEM \"" + dtd + "\"").c_str()));
    return doc.InsertEndChild(doc.NewElement(root))->ToElement();
}

} // namespace xml
} // namespace korpo
} // namespace morva
