#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

#include <string>

class QTextStream;

// The one logging category of the system ("morva.app"). Log with
//   qCInfo(morvaApp()).noquote().nospace() << morva::START << "Save project: " << path;
Q_DECLARE_LOGGING_CATEGORY(morvaApp)

namespace morva {

// Stream manipulators: each writes a coloured HTML tag that the handlers render.
QTextStream& DEBUGMSG(QTextStream& s);
QTextStream& INFO(QTextStream& s);
QTextStream& START(QTextStream& s); // also restarts the shared stopwatch
QTextStream& DONE(QTextStream& s);  // appends the time elapsed since the last START
QTextStream& SUCCESS(QTextStream& s);
QTextStream& WARNING(QTextStream& s);
QTextStream& ERRORMSG(QTextStream& s);
QTextStream& FAILEDMSG(QTextStream& s);
QTextStream& endl(QTextStream& s); // HTML line break

// "timing: " followed by mm:ss, or hh:mm:ss from one hour on (wraps at 24 h).
QString TIMING(unsigned int milliseconds);

// Streams a std::string (read as UTF-8) into a Qt debug stream.
QDebug operator<<(QDebug debug, const std::string& text);

} // namespace morva
