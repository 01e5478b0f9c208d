#include "korpo/BulkXmlDocument.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "korpo/Parallel.h"
#include "korpo/TextScanner.h"

using tinyxml2::XMLElement;

namespace morva {
namespace korpo {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char* find(const char* p, const char* end, const char* what)
{
    const std::string_view w(what);
    const std::string_view text(p, std::size_t(end - p));
    const std::size_t at = text.find(w);
    return at == std::string_view::npos ? nullptr : p + at + w.size();
}

} // namespace

BulkXmlDocument::BulkXmlDocument(const std::string& file, const std::vector<std::string>& bulkPaths)
    : m_file(file), m_map(file, MappedFile::Load::mappedUntouched), m_bulkPaths(bulkPaths)
{
    findMarkup();
    m_walked = scan(bulkPaths, m_scanned);
    if (m_walked)
        keepEntities(m_scanned);
    try {
        m_parsing = std::async(std::launch::async, [this] { build(); });
    } catch (const std::system_error&) {
        build(); // no thread to spare: parsed here
        m_built = true;
    }
}

BulkXmlDocument::~BulkXmlDocument()
{
    if (m_parsing.valid())
        m_parsing.wait();
}

void BulkXmlDocument::build()
{
    if (m_walked) {
        const std::string rest = skeleton(m_scanned);
        parse(rest.data(), rest.size());
        if (match(m_scanned, m_bulkPaths))
            return;
        m_blocks.clear();
    }
    // a file the quick walk does not understand is parsed whole, as any XML file
    parse(m_map.data(), m_map.size());
}

void BulkXmlDocument::wait() const
{
    if (!m_built) {
        m_built = true;
        try {
            m_parsing.get();
        } catch (...) {
            m_fault = std::current_exception();
        }
    }
    if (m_fault)
        std::rethrow_exception(m_fault);
}

tinyxml2::XMLDocument& BulkXmlDocument::doc()
{
    wait();
    return m_doc;
}

bool BulkXmlDocument::inPlace(const std::string& path, Text& out) const
{
    out = Text();
    if (!m_walked)
        return false;
    for (const Block& b : m_scanned)
        if (b.path == path) {
            if (b.begin && b.end == b.begin)
                return true; // empty
            if (!b.end)
                return false;
            out = Text{b.begin, b.end, b.line};
            return true;
        }
    return true;
}

void BulkXmlDocument::parse(const char* text, std::size_t size)
{
    m_doc.Clear();
    const tinyxml2::XMLError err = m_doc.Parse(text, size);
    if (err != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(
            m_file + ": malformed XML (" + std::string(m_doc.ErrorName()) +
            (m_doc.ErrorLineNum() ? ", line " + std::to_string(m_doc.ErrorLineNum()) : std::string()) + ")");
}

// One pass over the file on the threads (which takes the first touch of every page there): the
// places of markup and entity references, and the line feeds before each tag, so that the walk
// through the markup and the skeleton never pass over the blocks' text again.
void BulkXmlDocument::findMarkup()
{
    struct Found
    {
        std::vector<Mark> tags; // line feeds within the piece
        std::vector<const char*> entities;
        std::size_t lineFeeds = 0;
    };
    const std::size_t piece = Parallel::minChunk();
    const std::size_t pieces = (m_map.size() + piece - 1) / piece;
    std::vector<Found> found(pieces);
    Parallel::run(pieces, [&](std::size_t i) {
        Found& f = found[i];
        const char* const b = m_map.data() + i * piece;
        const char* const e = std::min(m_map.end(), b + piece);
        const char* counted = b;
        for (const char* p = b; p < e;) {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(e - p)));
            if (!lt)
                break;
            f.lineFeeds += TextScanner::countLineFeeds(counted, lt);
            counted = lt;
            f.tags.push_back({lt, f.lineFeeds});
            p = lt + 1;
        }
        f.lineFeeds += TextScanner::countLineFeeds(counted, e);
        for (const char* p = b; p < e;) {
            const char* amp = static_cast<const char*>(std::memchr(p, '&', std::size_t(e - p)));
            if (!amp)
                break;
            f.entities.push_back(amp);
            p = amp + 1;
        }
    });
    std::size_t before = 0;
    for (const Found& f : found) {
        for (const Mark& m : f.tags)
            m_tags.push_back({m.at, before + m.lineFeeds});
        m_entities.insert(m_entities.end(), f.entities.begin(), f.entities.end());
        before += f.lineFeeds;
    }
}

// The first '<' at or after p, or null.
const char* BulkXmlDocument::nextTag(const char* p) const
{
    const auto it =
        std::lower_bound(m_tags.begin(), m_tags.end(), p, [](const Mark& m, const char* v) { return m.at < v; });
    return it == m_tags.end() ? nullptr : it->at;
}

// The line feeds in the file before p, counted from the last tag before it.
std::size_t BulkXmlDocument::lineFeedsBefore(const char* p) const
{
    const auto it =
        std::upper_bound(m_tags.begin(), m_tags.end(), p, [](const char* v, const Mark& m) { return v < m.at; });
    if (it == m_tags.begin())
        return TextScanner::countLineFeeds(m_map.data(), p);
    const Mark& m = *std::prev(it);
    return m.lineFeeds + TextScanner::countLineFeeds(m.at, p);
}

// Walks the markup of the mapped file (tags, comments, processing instructions, the document type
// line) and notes the content of every element at a bulk path. False for anything it does not
// follow (an internal document-type subset, unbalanced tags): the file is then parsed whole.
bool BulkXmlDocument::scan(const std::vector<std::string>& bulkPaths, std::vector<Block>& blocks) const
{
    const char* p = m_map.data();
    const char* const end = m_map.end();
    std::string path;
    std::vector<std::size_t> depth; // path length before each open element
    for (;;) {
        const char* lt = nextTag(p);
        if (!lt)
            return depth.empty();
        p = lt + 1;
        if (p == end)
            return false;
        if (*p == '?') {
            p = find(p, end, "?>");
        } else if (*p == '!') {
            const std::string_view rest(p, std::size_t(end - p));
            if (rest.compare(0, 3, "!--") == 0) {
                p = find(p + 3, end, "-->");
            } else if (rest.compare(0, 8, "![CDATA[") == 0) {
                p = find(p + 8, end, "]]>");
            } else if (rest.compare(0, 8, "!DOCTYPE") == 0) {
                const char* gt = static_cast<const char*>(std::memchr(p, '>', std::size_t(end - p)));
                const char* sub = static_cast<const char*>(std::memchr(p, '[', std::size_t(end - p)));
                if (!gt || (sub && sub < gt))
                    return false;
                p = gt + 1;
            } else {
                return false;
            }
        } else if (*p == '/') {
            const char* n = ++p;
            while (p != end && !isSpace(*p) && *p != '>')
                ++p;
            if (depth.empty() || path.compare(depth.back(), std::string::npos,
                                              std::string(depth.back() ? "/" : "") + std::string(n, p)) != 0)
                return false;
            while (p != end && isSpace(*p))
                ++p;
            if (p == end || *p != '>')
                return false;
            ++p;
            path.resize(depth.back());
            depth.pop_back();
        } else {
            const char* n = p;
            while (p != end && !isSpace(*p) && *p != '/' && *p != '>')
                ++p;
            const std::string name(n, p);
            char quote = 0;
            for (; p != end; ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                } else if (*p == '>') {
                    break;
                }
            }
            if (p == end || name.empty())
                return false;
            const bool empty = p[-1] == '/';
            ++p;
            depth.push_back(path.size());
            path += (path.empty() ? "" : "/") + name;
            const bool bulk = std::find(bulkPaths.begin(), bulkPaths.end(), path) != bulkPaths.end();
            if (bulk) {
                Block b{p, p, path, int(lineFeedsBefore(lt)) + 1};
                if (!empty) {
                    const char* close = nextTag(p);
                    const std::string closing = "</" + name;
                    if (close &&
                        std::string_view(close, std::size_t(end - close)).compare(0, closing.size(), closing) == 0 &&
                        close + closing.size() < end &&
                        (isSpace(close[closing.size()]) || close[closing.size()] == '>'))
                        b.end = close;
                    else
                        b.begin = b.end = nullptr; // markup inside: left to the parser
                }
                blocks.push_back(b);
            }
            if (empty) {
                path.resize(depth.back());
                depth.pop_back();
            } else if (bulk && blocks.back().end) {
                p = blocks.back().end;
            }
        }
        if (!p)
            return false;
    }
}

// Blocks holding an entity reference are left in the text for the parser to resolve.
void BulkXmlDocument::keepEntities(std::vector<Block>& blocks) const
{
    for (Block& b : blocks) {
        if (!b.end || b.end == b.begin)
            continue;
        const auto amp = std::lower_bound(m_entities.begin(), m_entities.end(), b.begin);
        if (amp != m_entities.end() && *amp < b.end)
            b.end = nullptr; // match() leaves it to the parser
    }
}

// The file without the text of the in-place blocks; each block keeps its line feeds.
std::string BulkXmlDocument::skeleton(const std::vector<Block>& blocks) const
{
    const auto inPlace = [](const Block& b) { return b.end && b.end != b.begin; };
    // sized once: growing it copies what is there and faults its pages anew
    std::vector<std::size_t> lineFeeds(blocks.size(), 0);
    std::size_t size = m_map.size();
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (inPlace(blocks[i])) {
            lineFeeds[i] = lineFeedsBefore(blocks[i].end) - lineFeedsBefore(blocks[i].begin);
            size = size - std::size_t(blocks[i].end - blocks[i].begin) + lineFeeds[i];
        }
    std::string out;
    out.reserve(size);
    const char* copied = m_map.data();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!inPlace(blocks[i]))
            continue;
        out.append(copied, blocks[i].begin);
        out.append(lineFeeds[i], '\n');
        copied = blocks[i].end;
    }
    out.append(copied, m_map.end());
    return out;
}

namespace {
void collect(const XMLElement* e, std::string path, const std::vector<std::string>& bulkPaths, std::size_t maxDepth,
             std::size_t depth, std::vector<std::pair<const XMLElement*, std::string>>& out)
{
    path += (path.empty() ? "" : "/") + std::string(e->Name());
    if (std::find(bulkPaths.begin(), bulkPaths.end(), path) != bulkPaths.end())
        out.emplace_back(e, path);
    if (depth < maxDepth)
        for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            collect(c, path, bulkPaths, maxDepth, depth + 1, out);
}
} // namespace

// Pairs the scanned blocks with the parsed elements in document order; false when they differ.
bool BulkXmlDocument::match(const std::vector<Block>& blocks, const std::vector<std::string>& bulkPaths)
{
    std::size_t maxDepth = 1;
    for (const auto& p : bulkPaths)
        maxDepth = std::max<std::size_t>(maxDepth, std::size_t(std::count(p.begin(), p.end(), '/')) + 1);
    std::vector<std::pair<const XMLElement*, std::string>> elements;
    for (const XMLElement* r = m_doc.FirstChildElement(); r; r = r->NextSiblingElement())
        collect(r, std::string(), bulkPaths, maxDepth, 1, elements);
    if (elements.size() != blocks.size())
        return false;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (elements[i].second != blocks[i].path)
            return false;
        if (blocks[i].end && blocks[i].end != blocks[i].begin) {
            if (elements[i].first->FirstChild() && elements[i].first->FirstChild()->ToElement())
                return false;
            m_blocks[elements[i].first] = Text{blocks[i].begin, blocks[i].end, elements[i].first->GetLineNum()};
        }
    }
    return true;
}

BulkXmlDocument::Text BulkXmlDocument::text(const XMLElement* e) const
{
    wait();
    auto it = m_blocks.find(e);
    if (it != m_blocks.end())
        return it->second;
    Text t;
    t.line = e->GetLineNum();
    const tinyxml2::XMLNode* first = e->FirstChild();
    if (first && first->ToText() && !first->NextSibling()) {
        t.begin = first->Value();
        t.end = t.begin + std::strlen(t.begin);
        return t;
    }
    if (!first)
        return t;
    // Several text runs (split by comments): join them, each comment kept as its line feeds so that
    // line numbers in messages stay those of the file. Any other markup inside a text block is refused
    // rather than read past: records after it would otherwise be lost without a word.
    std::string joined;
    for (const tinyxml2::XMLNode* n = first; n; n = n->NextSibling()) {
        if (n->ToText()) {
            joined += n->Value();
        } else if (n->ToComment()) {
            joined.append(std::size_t(std::count(n->Value(), n->Value() + std::strlen(n->Value()), '\n')), '\n');
        } else {
            throw std::runtime_error(m_file + ": line " + std::to_string(n->GetLineNum()) +
                                     ": unexpected markup inside <" + e->Name() + ">");
        }
    }
    m_joined.push_back(std::move(joined));
    t.begin = m_joined.back().data();
    t.end = t.begin + m_joined.back().size();
    return t;
}

} // namespace korpo
} // namespace morva
