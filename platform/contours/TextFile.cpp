/*
 * Loads a file through MappedFile in its read mode, copies the bytes into a string and puts the
 * reader's name in front of error texts.
 */
#include "contours/TextFile.h"

#include "korpo/MappedFile.h"

#include <stdexcept>

namespace morva {
namespace contours {

std::string readTextFile(const std::string& path, const std::string& reader)
{
    try {
        const korpo::MappedFile file(path, korpo::MappedFile::Load::read);
        // The copy is needed because file is destroyed on return.
        return std::string(file.data(), file.size());
    } catch (const korpo::MappedFile::NotOpened&) {
        throw std::runtime_error(reader + ": unable to open " + path);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(reader + ": " + e.what());
    }
}

} // namespace contours
} // namespace morva
