/*
 * Writes a file by filling a temporary one beside it and renaming that over the target, and reads
 * whole files back. write fills a buffered stream, commit flushes, syncs, closes and renames it,
 * and the destructor discards what was not committed. All writes must come before commit, which
 * closes the stream. writeFileAtomically runs the whole sequence for one string.
 */
#include "korpo/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace morva {
namespace korpo {

namespace {
std::string sysError(const std::string& path, const char* what)
{
    return path + ": " + what + " (" + std::strerror(errno) + ")";
}
} // namespace

AtomicFile::AtomicFile(const std::string& path) : m_path(path)
{
    m_tmp = path + ".tmp" + std::to_string(::getpid());
    m_file = std::fopen(m_tmp.c_str(), "wb");
    if (!m_file)
        throw std::runtime_error(sysError(path, "cannot write file"));
    constexpr std::size_t bufferSize = 1 << 20;
    // The stream uses this memory until fclose, so m_buffer must not be released while m_file is
    // open.
    m_buffer.reset(new char[bufferSize]);
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, bufferSize);
}

AtomicFile::~AtomicFile()
{
    // commit leaves m_file null, so only an abandoned file is removed here.
    if (m_file) {
        std::fclose(m_file);
        std::remove(m_tmp.c_str());
    }
}

void AtomicFile::write(const char* data, std::size_t size)
{
    if (size && std::fwrite(data, 1, size, m_file) != size)
        throw std::runtime_error(sysError(m_path, "write failed"));
}

void AtomicFile::commit()
{
    // A second commit does nothing.
    if (!m_file)
        return;
    // The data is synced before the rename, so that the target's name does not come to stand for
    // data still in memory.
    const bool ok = std::fflush(m_file) == 0 && ::fsync(fileno(m_file)) == 0;
    const int closed = std::fclose(m_file);
    // Cleared before a throw can happen, since the stream is closed and must not be closed again.
    m_file = nullptr;
    if (!ok || closed != 0) {
        std::remove(m_tmp.c_str());
        throw std::runtime_error(sysError(m_path, "write failed"));
    }
    if (std::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        // Built before remove, which could change errno.
        const std::string msg = sysError(m_path, "cannot replace file");
        std::remove(m_tmp.c_str());
        throw std::runtime_error(msg);
    }
}

std::string fileNameOf(const std::string& name)
{
    std::string out = name;
    // Different names can meet: "a/b" and "a_b" both give "a_b".
    for (char& c : out)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    if (out.empty() || out == "." || out == "..")
        out += '_';
    return out;
}

void writeFileAtomically(const std::string& path, const std::string& content)
{
    AtomicFile f(path);
    f.write(content);
    f.commit();
}

std::string readWholeFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error(sysError(path, "cannot open file"));
    // One allocation of the file's size, read straight into it (files reach hundreds of MiB).
    std::string out;
    // If the size cannot be found, out stays empty and the loop below reads everything.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0)
            out.resize(std::size_t(size));
        std::rewind(f);
    }
    std::size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) // a file that grew meanwhile
        out.append(buf, n);
    // Asked before fclose, after which the stream may not be used.
    const bool err = std::ferror(f);
    std::fclose(f);
    if (err)
        throw std::runtime_error(sysError(path, "read failed"));
    return out;
}

} // namespace korpo
} // namespace morva
