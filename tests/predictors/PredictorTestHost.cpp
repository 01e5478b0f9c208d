/*
 * Gives the predictor tests a scratch folder, small text helpers, a recorder of log messages, a
 * wait loop and the program's main. LogCapture objects share one mutex-guarded list, which a new
 * capture empties, so two captures alive together would mix their lines. main creates the
 * application and calls morva::init before the tests run, and waitUntil needs that application to
 * deliver process events and signals.
 */
#include "PredictorTestHost.h"

#include "core/Init.h"
#include "core/LoggingParameter.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace morva::test {

namespace {
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::pair<QtMsgType, std::string>>& logLines()
{
    static std::vector<std::pair<QtMsgType, std::string>> lines;
    return lines;
}
} // namespace

ScratchDir::ScratchDir(const std::string& name)
{
    // The process id keeps two test programs running at once apart. Within one program a repeated
    // name gives the same folder, so it is emptied first.
    path = fs::temp_directory_path() / ("morva-predictors-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
}

ScratchDir::~ScratchDir()
{
    // The overload with an error code does not throw on a failed removal, which matters inside a
    // destructor.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so a script started next finds
    // the whole text.
    std::ofstream(path) << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::vector<std::string>> readRows(const std::string& path)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        // A trailing comma adds no empty field: "a,b," gives two fields, and a blank line gives a
        // row without fields.
        while (std::getline(s, field, ','))
            fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

LogCapture::LogCapture()
{
    {
        std::lock_guard<std::mutex> lock(logMutex());
        logLines().clear();
    }
    LoggingParameter::instance().addMessageHandler(&handler);
}

LogCapture::~LogCapture()
{
    LoggingParameter::instance().removeMessageHandler(&handler);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().push_back({type, message.toStdString()});
}

bool LogCapture::has(const std::string& text, QtMsgType type) const
{
    std::lock_guard<std::mutex> lock(logMutex());
    for (const auto& [t, line] : logLines())
        if (t == type && line.find(text) != std::string::npos)
            return true;
    return false;
}

std::size_t LogCapture::count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(logMutex());
    std::size_t n = 0;
    // Counts messages that contain the text, not its occurrences within one message.
    for (const auto& l : logLines())
        n += l.second.find(text) != std::string::npos;
    return n;
}

std::string LogCapture::all() const
{
    std::lock_guard<std::mutex> lock(logMutex());
    std::string out;
    for (const auto& l : logLines())
        out += l.second + "\n";
    return out;
}

bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 120000)
            return false;
        // Runs this thread's event loop, without which the signals of a QProcess would not arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

std::string octaveDir()
{
    return fs::path(octaveScriptDirectoryPath().toStdString()).lexically_normal().string();
}

bool octaveAvailable()
{
    static const bool available = [] {
        // Runs once per program; later calls return the stored answer.
        QProcess p;
        p.start(QStringLiteral("octave-cli"), {QStringLiteral("--version")});
        return p.waitForStarted(30000) && p.waitForFinished(60000) && p.exitCode() == 0;
    }();
    return available;
}

} // namespace morva::test

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    morva::init();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    morva::cleanup();
    return result;
}
