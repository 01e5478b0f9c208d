#pragma once

// Internal: an XML file whose large text blocks (nodes, elements, groups) are read in place
// from the mapped file. The XML parser builds the document from the rest of the file (the
// blocks' text replaced by their line feeds, so that line numbers stay those of the file) and
// validates its structure; the blocks are handed to the record parsers as character ranges.
// The parse runs on a thread of its own, so that the caller can read the blocks the walk through
// the markup found (see inPlace) meanwhile. One caller thread at a time: the first doc() or
// text() takes the parse's outcome, and text() keeps the texts it joins.

#include <deque>
#include <exception>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>

#include "korpo/MappedFile.h"

namespace morva {
namespace korpo {

class BulkXmlDocument
{
public:
    struct Text
    {
        const char* begin = "";
        const char* end = begin;
        int line = 0; // line of the element's start tag
    };

    // Maps and parses `file`. `bulkPaths` name the elements whose text is bulk, as element
    // names from the root ("korpo/fem/nodes"). Throws std::runtime_error "<file>: cannot open
    // file", "<file>: malformed XML (<fault>, line N)".
    BulkXmlDocument(const std::string& file, const std::vector<std::string>& bulkPaths);
    BulkXmlDocument(const BulkXmlDocument&) = delete;
    BulkXmlDocument& operator=(const BulkXmlDocument&) = delete;

    ~BulkXmlDocument();

    // The parsed document (waits for the parse; throws its fault).
    tinyxml2::XMLDocument& doc();
    // The text of an element: its range in the mapped file for a bulk block, otherwise the
    // parsed text (empty when it has none; runs split by comments joined). Throws
    // std::runtime_error "<file>: line N: unexpected markup inside <name>" for child elements.
    Text text(const tinyxml2::XMLElement* e) const;
    // Before the parse ends: the text of the first element at a bulk path as the walk through the
    // markup found it (empty when there is none), or false when only the parsed document can tell
    // (markup or entities inside, a file the walk did not follow). The document may still show
    // another element first (a second parent): callers compare with text() once it is parsed.
    bool inPlace(const std::string& path, Text& out) const;

private:
    struct Block
    {
        const char* begin;
        const char* end;
        std::string path;
        int line;
    };
    // Where markup starts ('<'), with the line feeds before it, and the entity references ('&').
    struct Mark
    {
        const char* at;
        std::size_t lineFeeds;
    };
    void findMarkup();
    const char* nextTag(const char* p) const;
    std::size_t lineFeedsBefore(const char* p) const;
    bool scan(const std::vector<std::string>& bulkPaths, std::vector<Block>& blocks) const;
    void keepEntities(std::vector<Block>& blocks) const;
    std::string skeleton(const std::vector<Block>& blocks) const;
    bool match(const std::vector<Block>& blocks, const std::vector<std::string>& bulkPaths);
    void parse(const char* text, std::size_t size);
    void build();
    void wait() const;

    std::string m_file;
    MappedFile m_map;
    std::vector<Mark> m_tags;
    std::vector<const char*> m_entities;
    std::vector<std::string> m_bulkPaths;
    std::vector<Block> m_scanned;
    bool m_walked = false; // the walk through the markup followed the whole file
    tinyxml2::XMLDocument m_doc;
    std::unordered_map<const tinyxml2::XMLElement*, Text> m_blocks;
    mutable std::deque<std::string> m_joined; // texts joined from several runs; a deque keeps them in place
    mutable bool m_built = false;
    mutable std::exception_ptr m_fault;
    mutable std::future<void> m_parsing; // last: waited for before the rest goes
};

} // namespace korpo
} // namespace morva
