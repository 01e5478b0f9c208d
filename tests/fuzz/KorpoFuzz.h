#pragma once

// Shared by the drivers of the body-model readers: a scratch folder for the input file and what a
// driver writes back, removed when the program ends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace korpofuzz {

class Scratch
{
public:
    static Scratch& get()
    {
        static Scratch s;
        return s;
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    // Writes the input as the file `name` and returns its path.
    std::string put(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return p;
    }
    std::string put(const std::string& name, const std::string& text) const
    {
        return put(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

private:
    Scratch()
    {
        char tmpl[] = "/tmp/korpo-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::logic_error("no scratch folder");
        m_dir = tmpl;
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

// A failed check: the loop and libFuzzer report it as a fault.
[[noreturn]] inline void fault(const std::string& what)
{
    throw std::logic_error(what);
}

} // namespace korpofuzz
