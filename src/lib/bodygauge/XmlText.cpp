/*
 * Helpers for moving strings, word lists and numbers between XML elements and C++ values. Reading
 * is lenient about missing text but strict about numbers: a bad or non-finite one throws, on
 * parsing as well as on writing.
 */
#include "bodygauge/XmlText.h"

#include <tinyxml2.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace morva::anthropometricmodel::xml {

std::string childText(const tinyxml2::XMLElement* element, const char* child)
{
    // A missing child and a child without text both give an empty string, so callers cannot tell
    // them apart.
    const tinyxml2::XMLElement* e = element->FirstChildElement(child);
    const char* text = e ? e->GetText() : nullptr;
    return text ? text : "";
}

tinyxml2::XMLElement* appendText(tinyxml2::XMLElement* element, const char* child, const std::string& text)
{
    tinyxml2::XMLElement* e = element->InsertNewChildElement(child);
    e->SetText(text.c_str());
    return e;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

std::string joinWords(const std::vector<std::string>& words)
{
    std::string out;
    // Every word is followed by a space, and every 500th also by a line break. words() splits on
    // either, so it restores the list if no word is empty or holds whitespace.
    for (std::size_t i = 0; i < words.size(); ++i) {
        out += words[i];
        out += ' ';
        if ((i + 1) % 500 == 0)
            out += '\n';
    }
    return out;
}

void requireFinite(double value, const std::string& what)
{
    if (!std::isfinite(value))
        throw std::runtime_error(what + " is " + std::to_string(value) + ", which cannot be written");
}

std::string fixed3(double value, const std::string& what)
{
    requireFinite(value, what);
    // The largest double takes 309 digits before the point.
    std::vector<char> buffer(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.3f", value)) + 1);
    // The first call only measured the length: 1.5 prints as "1.500", 5 characters, so the buffer
    // holds 6 with the terminator.
    std::snprintf(buffer.data(), buffer.size(), "%.3f", value);
    return buffer.data();
}

double parseNumber(const std::string& text, const std::string& what, const tinyxml2::XMLElement* element)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (end && *end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    const std::string where = "line " + std::to_string(element->GetLineNum()) + ": " + what + ": \"" + text + "\" ";
    // "12 " passes, while "12 mm" stops at the m and is refused. Blank text needs the words()
    // test: strtod leaves end at begin, but the loop above then walks it to the terminator, so the
    // other tests would pass.
    if (end == begin || !end || *end != '\0' || words(text).empty())
        throw NumberError(where + "is not a number");
    // nan, inf and numbers beyond the range of a double (read as inf) would move the model nowhere.
    if (!std::isfinite(value))
        throw NumberError(where + "is not a finite number");
    return value;
}

std::string lowerCase(std::string text)
{
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace morva::anthropometricmodel::xml
