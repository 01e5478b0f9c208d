#ifndef MORVA_CORE_XMLVALIDATIONPROCESS_H
#define MORVA_CORE_XMLVALIDATIONPROCESS_H

#include "core/ProcessTimeLimits.h"

#include <QProcess>
#include <QString>

namespace morva {

// Validates one XML file against a document type definition of the application folder with xmllint
// (the application folder's copy, else the search path). Use: setInput, canBeStarted, isValid; after a
// failed validation readAllStandardOutput() holds xmllint's report.
class XMLValidationProcess : public QProcess
{
public:
    XMLValidationProcess();
    ~XMLValidationProcess() override;

    QString validationProgram() const { return QStringLiteral("xmllint"); }
    void setInput(const QString& xmlFile, const QString& dtdName);
    bool canBeStarted();
    // A file that fails, or whose check does not end in time (the check is then killed), is invalid.
    bool isValid();

    void setTimeLimits(const ProcessTimeLimits& limits) { m_timeLimits = limits; }
    const ProcessTimeLimits& timeLimits() const { return m_timeLimits; }

private:
    void startCheck();

    ProcessTimeLimits m_timeLimits{30000, 30000};
    bool m_started = false;        // the current check's child did start
    bool m_resultPending = false;  // started by canBeStarted, result not yet read
};

} // namespace morva

#endif
