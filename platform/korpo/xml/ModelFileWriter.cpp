// Writing the native model file ".mmd" (read in ModelXml.cpp): finite-element model, metadata
// and model history in one XML document, ended by the save stamp. The bulky parts (nodes,
// elements) are text blocks of one record a line, formatted on the threads.
#include "korpo/ModelFileWriter.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "korpo/AtomicFile.h"
#include "korpo/ContentHash.h"
#include "korpo/HumanBodyModel.h"
#include "korpo/LineBuffer.h"
#include "korpo/Parallel.h"
#include "korpo/XmlUtil.h"

using tinyxml2::XMLElement;
namespace fs = std::filesystem;

namespace morva {
namespace korpo {

namespace {

// The file's last lines: the stamp (a fingerprint of every byte before it), then the root's end.
const std::string stampOpen = "<save stamp=\"", stampClose = "\"/>\n</korpo>\n";
// Must equal the length of what ContentHash::hex() returns. stampOf cuts the stamp out by this
// count, so a longer or shorter fingerprint would no longer be found.
const std::size_t stampDigits = 16;

const char* const formatVersion = "1.0";

// Makes a string fit for an attribute value in double quotes. The input must be plain text: a
// string escaped twice would turn & into &amp;amp; and read back wrongly.
std::string escape(const std::string& s)
{
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&':
            o += "&amp;";
            break;
        case '<':
            o += "&lt;";
            break;
        case '>':
            o += "&gt;";
            break;
        case '"':
            o += "&quot;";
            break;
        case '\r':
            o += "&#13;";
            break; // a raw one would come back as a line feed
        default:
            o += c;
        }
    }
    return o;
}

// The file being written: small parts gather in `text`, record blocks are formatted on the
// threads and written buffer by buffer; every byte also goes into the save stamp's fingerprint.
struct Output
{
    // Owned by the caller, who also decides whether to commit it; Output only writes to it.
    AtomicFile& file;
    ContentHash hash;
    std::string text;
    explicit Output(AtomicFile& f) : file(f) {}
    // Writes past `text`, so whatever is pending there must be flushed first, or the parts would
    // reach the file in the wrong order. Hash and file get the same bytes in the same sequence,
    // which the stamp depends on.
    void put(const std::string& t)
    {
        hash.add(t);
        file.write(t);
    }
    void flush()
    {
        put(text);
        text.clear();
    }
    // Writes n records, with format(out, i) appending record i to the string it is given. The
    // pending text goes out first, so an opening tag precedes its records. As format runs on
    // several threads, it may only read shared data.
    template <class Format>
    void records(std::size_t n, const Format& format)
    {
        flush();
        Parallel::format(n, format, [this](const std::string& t) { put(t); });
    }
};

void appendNode(std::string& out, Id id, const Eigen::Vector3d& c)
{
    LineBuffer line(out);
    line.number(id);
    for (int k = 0; k < 3; ++k) {
        line.put(' ');
        line.number(c[k]);
    }
    line.put('\n');
    line.flush();
}

void writeNodes(Output& out, const Nodes& nodes)
{
    out.records(nodes.size(),
                [&](std::string& o, std::size_t i) { appendNode(o, nodes[i]->getId(), nodes[i]->get()); });
}

void writeSnapshot(Output& out, const NodeSnapshot& s)
{
    // ids and coords are parallel arrays: entry i of both describes the same node.
    out.records(s.size(), [&](std::string& o, std::size_t i) { appendNode(o, s.ids[i], s.coords[i]); });
}

template <class C>
void writeElements(Output& out, const char* tag, const C& elements)
{
    // The opening tag only gathers in `text`; records() flushes it ahead of the element lines. The
    // closing tag stays pending until the next flush.
    out.text += "  <";
    out.text += tag;
    out.text += " count=\"" + std::to_string(elements.size()) + "\">\n";
    out.records(elements.size(), [&](std::string& o, std::size_t i) {
        const auto& e = *elements[i];
        LineBuffer line(o);
        line.number(e.getId());
        line.put(' ');
        line.put(elementTypeName(e.getType()));
        for (Id n : e.get()) {
            line.put(' ');
            line.number(n);
        }
        line.put('\n');
        line.flush();
    });
    out.text += "</";
    out.text += tag;
    out.text += ">\n";
}

// Groups hold up to every element of the model: their id lists are formatted on the threads.
template <class C>
void writeGroups(Output& out, const char* tag, const C& groups)
{
    // One string for each group, sized before the threads start, so that each thread fills its own
    // slot without a lock. The texts are written afterwards in group order, whichever was finished
    // first.
    std::vector<std::string> text(groups.size());
    Parallel::run(groups.size(), [&](std::size_t k) {
        const auto& g = groups[k];
        std::string& o = text[k];
        o += "  <";
        o += tag;
        o += " id=\"" + std::to_string(g->getId()) + "\"";
        if (!g->getName().empty())
            o += " name=\"" + escape(g->getName()) + "\"";
        o += '>';
        o += xml::join(g->get());
        o += "</";
        o += tag;
        o += ">\n";
    });
    // The strings below go directly through put, so the pending text has to leave first.
    out.flush();
    for (const std::string& t : text)
        out.put(t);
}

std::string triple(const std::array<double, 3>& a)
{
    return xml::num(a[0]) + ' ' + xml::num(a[1]) + ' ' + xml::num(a[2]);
}

} // namespace

// Writes the whole model to file and returns its stamp, without committing; that is left to the
// caller, so an exception on the way does not lead to a commit.
std::string ModelFileWriter::write(const HumanBodyModel& model, AtomicFile& file)
{
    // Source paths are stored relative to the folder of the model file, so they still hold when
    // the model and its sources are moved together.
    const std::string dir = fs::absolute(file.path()).parent_path().string();
    const Metadata& metadata = model.metadata();
    const FEModel& fem = model.fem();
    const HistoryManager& history = model.history();
    Output o(file);
    // An alias of the pending buffer, not a separate string. Text appended here and the blocks
    // written by the helpers keep their order because the helpers flush this same buffer and leave
    // it empty.
    std::string& out = o.text;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE korpo SYSTEM \"korpo.dtd\">\n";
    out += std::string("<korpo version=\"") + formatVersion + "\">\n";
    if (!metadata.sourceModel().empty() || !metadata.sourceFormat().empty()) {
        out += "<source";
        if (!metadata.sourceModel().empty())
            out += " model=\"" + escape(relativePath(metadata.sourceModel(), dir)) + "\"";
        if (!metadata.sourceFormat().empty())
            out += " formatRules=\"" + escape(relativePath(metadata.sourceFormat(), dir)) + "\"";
        out += "/>\n";
    }
    out += "<fem meshDefinition=\"";
    out += fem.getMeshDefType() == MESHDEF_INDEX ? "index" : "id";
    out += "\" translation=\"" + triple(fem.getTranslation()) + "\" rotation=\"" + triple(fem.getRotation()) +
           "\" scale=\"" + triple(fem.getScale()) + "\">\n";
    out += "  <nodes count=\"" + std::to_string(fem.getNbNodes()) + "\">\n";
    writeNodes(o, fem.getNodes());
    out += "</nodes>\n";
    writeElements(o, "elements1D", fem.getElements1D());
    writeElements(o, "elements2D", fem.getElements2D());
    writeElements(o, "elements3D", fem.getElements3D());
    writeGroups(o, "groupNode", fem.getGroupNodes());
    writeGroups(o, "groupElements1D", fem.getGroupsElements1D());
    writeGroups(o, "groupElements2D", fem.getGroupsElements2D());
    writeGroups(o, "groupElements3D", fem.getGroupsElements3D());
    for (const auto& f : fem.getFrames()) {
        out += "  <frame id=\"" + std::to_string(f->getId()) + "\"";
        if (!f->getName().empty())
            out += " name=\"" + escape(f->getName()) + "\"";
        out += " origin=\"" + std::to_string(f->getOriginNode()) + "\" xAxis=\"" + std::to_string(f->getXAxisNode()) +
               "\" xyPlane=\"" + std::to_string(f->getXYPlaneNode()) + "\"/>\n";
    }
    for (const auto& p : fem.getFEModelParameters()) {
        out += "  <parameter id=\"" + std::to_string(p->getId()) + "\"";
        if (!p->getName().empty())
            out += " name=\"" + escape(p->getName()) + "\"";
        out += ">";
        for (const auto& f : p->fields())
            out += "<field name=\"" + escape(f.first) + "\">" + xml::join(f.second) + "</field>";
        out += "</parameter>\n";
    }
    out += "</fem>\n";

    // The metadata goes through a tinyxml2 tree so that serializeXml serves this file and the
    // exported metadata file alike.
    tinyxml2::XMLDocument mdoc;
    XMLElement* md = mdoc.NewElement("metadata");
    mdoc.InsertEndChild(md);
    metadata.serializeXml(md, MetadataSelection());
    out += xml::print(mdoc);

    const auto versions = history.getHistoryList();
    if (!versions.empty()) {
        out += "<history current=\"" + escape(history.getCurrent()) + "\">\n";
        for (const auto& v : versions) {
            out += "<version name=\"" + escape(v) + "\"";
            // A version without stored nodes is still listed, as an empty element, so its name and
            // place in the history are kept.
            auto stored = history.storedNodes(v);
            if (!stored) {
                out += "/>\n";
                continue;
            }
            out += ">\n";
            writeSnapshot(o, *stored);
            out += "</version>\n";
        }
        out += "</history>\n";
    }
    // The fingerprint must cover everything before the stamp, so the pending text is flushed
    // before hex() is called. The stamp lines follow afterwards and are not part of the value.
    o.flush();
    const std::string stamp = o.hash.hex();
    out += stampOpen + stamp + stampClose;
    o.flush();
    return stamp;
}

void HumanBodyModel::write(const std::string& file) const
{
    AtomicFile out(file);
    ModelFileWriter::write(*this, out);
    // Reached only if the write above did not throw. m_file is set last, so a failed save leaves
    // the model's remembered file name unchanged.
    out.commit();
    m_file = file;
}

// Returns the stamp recorded at the end of a model file without hashing its content, which keeps
// it quick for large models. An empty string means that the file cannot be opened or does not end
// in a well-formed stamp.
std::string ModelFileWriter::stampOf(const std::string& modelFile)
{
    // Only the end of the file is read; never waiting on a device or pipe named as a model file.
    const int fd = ::open(modelFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    struct stat st
    {
    };
    // The ending has a fixed length: 13 characters of stampOpen, 16 digits and 13 of stampClose,
    // 42 bytes in all.
    std::string tail(stampOpen.size() + stampDigits + stampClose.size(), '\0');
    // The order of the tests matters: st is used only after fstat has succeeded, and the size test
    // keeps the offset for pread from going negative. A file of 1000 bytes is read from offset
    // 958.
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= off_t(tail.size()) &&
                      ::pread(fd, tail.data(), tail.size(), st.st_size - off_t(tail.size())) == ssize_t(tail.size());
    ::close(fd);
    if (!read || tail.compare(0, stampOpen.size(), stampOpen) != 0 ||
        tail.compare(tail.size() - stampClose.size(), stampClose.size(), stampClose) != 0)
        return std::string();
    const std::string stamp = tail.substr(stampOpen.size(), stampDigits);
    // Only lowercase hex digits are accepted, so a stamp with other characters counts as none.
    return stamp.find_first_not_of("0123456789abcdef") == std::string::npos ? stamp : std::string();
}

} // namespace korpo
} // namespace morva
