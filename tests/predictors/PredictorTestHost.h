#pragma once

// Helpers of the predictor tests: a scratch folder, the log lines, waiting on the event loop.

#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morva::test {

struct ScratchDir
{
    std::filesystem::path path;
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    QString q(const std::string& name) const { return QString::fromStdString(*this / name); }
};

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);
// Rows of a comma-separated file, each split at the commas.
std::vector<std::vector<std::string>> readRows(const std::string& path);

// The plain text of every log message while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    bool has(const std::string& text, QtMsgType type) const;
    std::size_t count(const std::string& text) const;
    std::string all() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message);
};

// Processes events until the predicate holds; false after 120 s.
bool waitUntil(const std::function<bool()>& done);

// The application's Octave script directory and the regression fixtures in it.
std::string octaveDir();
bool octaveAvailable();

} // namespace morva::test

// Skips the case when octave-cli cannot be run.
#define REQUIRE_OCTAVE()                                                                                               \
    do {                                                                                                               \
        if (!morva::test::octaveAvailable())                                                                           \
            GTEST_SKIP() << "octave-cli is not available";                                                             \
    } while (0)
