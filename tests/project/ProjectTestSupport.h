#pragma once

// Shared by the project tests: the sample project, temporary folders, file helpers, log capture.

#include "core/LoggingParameter.h"

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace projecttest {

namespace fs = std::filesystem;

inline fs::path shareDir()
{
    return fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / "share" / "project";
}

inline std::string sampleProject()
{
    return (shareDir() / "sample.mpj").lexically_normal().string();
}

// A fresh folder removed with the object.
struct TempDir
{
    fs::path path;
    TempDir()
    {
        static int count = 0;
        path = fs::temp_directory_path() /
               ("morva-project-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The sample project and its model copied into a folder (the project as `name`.mpj).
inline std::string copySample(const TempDir& dir, const std::string& name = "sample")
{
    fs::copy_file(shareDir() / "sample.mmd", dir.path / (name + ".mmd"));
    fs::copy_file(shareDir() / "sample.mpj", dir.path / (name + ".mpj"));
    return dir / (name + ".mpj");
}

// Records the plain text of every log message while it lives.
class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        std::string text;
    };
    LogCapture()
    {
        lines().clear();
        morva::LoggingParameter::instance().addMessageHandler(&handler);
    }
    ~LogCapture() { morva::LoggingParameter::instance().removeMessageHandler(&handler); }
    const std::vector<Line>& get() const { return lines(); }
    // Index of the first line at or after `from` holding the text, or -1.
    int find(const std::string& text, int from = 0) const
    {
        for (int i = from; i < int(lines().size()); ++i)
            if (lines()[std::size_t(i)].text.find(text) != std::string::npos)
                return i;
        return -1;
    }

private:
    static std::vector<Line>& lines()
    {
        static std::vector<Line> l;
        return l;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        lines().push_back(
            {type, morva::logHtmlToPlainText(morva::composeLogMessage(type, context, message)).toStdString()});
    }
};

} // namespace projecttest
