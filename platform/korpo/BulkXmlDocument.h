#ifndef MORVA_KORPO_BULKXMLDOCUMENT_H
#define MORVA_KORPO_BULKXMLDOCUMENT_H

// Internal: an XML file whose large text blocks (nodes, elements, groups) are read in place
// from the mapped file. The XML parser builds the document from the rest of the file (the
// blocks' text replaced by their line feeds, so that line numbers stay those of the file) and
// validates its structure; the blocks are handed to the record parsers as character ranges.

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <tinyxml2.h>

#include "korpo/MappedFile.h"

namespace morva {
namespace korpo {

class BulkXmlDocument {
public:
    struct Text {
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

    tinyxml2::XMLDocument& doc() { return m_doc; }
    // The text of an element: its range in the mapped file for a bulk block, otherwise the
    // parsed text (empty when it has none; runs split by comments joined). Throws
    // std::runtime_error "<file>: line N: unexpected markup inside <name>" for child elements.
    Text text(const tinyxml2::XMLElement* e) const;

private:
    struct Block {
        const char* begin;
        const char* end;
        std::string path;
    };
    // Where markup starts ('<'), with the line feeds before it, and the entity references ('&').
    struct Mark {
        const char* at;
        std::size_t lineFeeds;
    };
    void findMarkup();
    const char* nextTag(const char* p) const;
    std::size_t lineFeedsBefore(const char* p) const;
    bool scan(const std::vector<std::string>& bulkPaths, std::vector<Block>& blocks) const;
    std::string skeleton(std::vector<Block>& blocks) const;
    bool match(const std::vector<Block>& blocks, const std::vector<std::string>& bulkPaths);
    void parse(const char* text, std::size_t size);

    std::string m_file;
    MappedFile m_map;
    std::vector<Mark> m_tags;
    std::vector<const char*> m_entities;
    tinyxml2::XMLDocument m_doc;
    std::unordered_map<const tinyxml2::XMLElement*, Text> m_blocks;
    mutable std::deque<std::string> m_joined; // texts joined from several runs; a deque keeps them in place
};

} // namespace korpo
} // namespace morva

#endif
