#pragma once

#include "core/ProcessTimeLimits.h"

#include <QProcess>
#include <QString>

namespace morva {

// Validates one XML file against a document type definition of the application folder with xmllint
// (the application folder's copy, else the search path). Use: setInput, canBeStarted, isValid; after a
// failed validation readAllStandardOutput() holds xmllint's report.
//
// The report is read while the check runs and is bounded: a file with thousands of faults makes
// xmllint write megabytes for seconds. Past reportReadLimit bytes the check is ended (the file is
// invalid), and the report read gives its first lines, at most reportShownLines and
// reportShownBytes, followed by a line "... N more lines" counting the lines read beyond them.
class XMLValidationProcess : public QProcess
{
public:
    static constexpr qint64 reportReadLimit = 1 << 20;
    static constexpr int reportShownLines = 100;
    static constexpr int reportShownBytes = 16 << 10;

    XMLValidationProcess();
    ~XMLValidationProcess() override;

    QString validationProgram() const { return QStringLiteral("xmllint"); }
    void setInput(const QString& xmlFile, const QString& dtdName);
    bool canBeStarted();
    // A file that fails, or whose check does not end in time (the check is then killed), is invalid.
    bool isValid();

    void setTimeLimits(const ProcessTimeLimits& limits) { m_timeLimits = limits; }
    const ProcessTimeLimits& timeLimits() const { return m_timeLimits; }

protected:
    // Serves the bounded report once a check has ended.
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void startCheck();
    bool waitForEnd();
    void takeReport();

    ProcessTimeLimits m_timeLimits{30000, 30000};
    bool m_started = false;       // the current check's child did start
    bool m_resultPending = false; // started by canBeStarted, result not yet read
    bool m_reportTaken = false;   // the check's output was read into m_report
    QByteArray m_report;
    qint64 m_reportRead = 0; // bytes of m_report already handed out
};

} // namespace morva
