#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace korpotest {

// A fresh scratch folder, removed with the object.
struct TempDir
{
    std::filesystem::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/korpo-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Tests run in bin/: the shared data is in ../share, the type definitions beside the tests.
inline std::string shareDir()
{
    return "../share/korpo";
}
inline std::string dtd(const std::string& name)
{
    return std::filesystem::absolute(name).string();
}

// The coarse sample body model (deck, format rules, model rules) written into `dir`.
inline void makeSample(const std::string& dir, double elementSize = 30.0)
{
    const std::string cmd = "/usr/bin/python3 " + shareDir() + "/make_sample_model.py --out " + dir +
                            " --element-size " + std::to_string(elementSize) + " > /dev/null";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("sample generator failed: " + cmd);
}

// The sample written into `dir` and opened in `model` from its model rules.
template <typename Model>
void openSample(Model& model, const TempDir& dir)
{
    makeSample(dir.path.string());
    model.initSource(dir / "sample.mmr");
    model.applySource();
}

// Empty text when the file is valid against the type definition, xmllint's report otherwise.
inline std::string xmllint(const std::string& file, const std::string& dtdName)
{
    const std::string out = file + ".lint";
    const std::string cmd = "xmllint --noout --huge --dtdvalid " + dtd(dtdName) + " " + file + " > " + out + " 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(out);
    return rc == 0 ? std::string() : "xmllint failed: " + ss.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace korpotest
