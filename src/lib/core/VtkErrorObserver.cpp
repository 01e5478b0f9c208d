#include "core/VtkErrorObserver.h"

#include "core/Log.h"
#include "core/LoggingParameter.h"

#include <vtkObject.h>

namespace morva {

namespace {

// Reports stay whole when the user asked for more verbose output.
std::string storedReport(const char* data)
{
    const std::string report = data ? data : "";
    if (LoggingParameter::instance().verboseLevel() != LoggingParameter::LEVEL_0)
        return report;
    return VtkErrorObserver::shortenReport(report);
}

} // namespace

VtkErrorObserver* VtkErrorObserver::New()
{
    return new VtkErrorObserver;
}

VtkErrorObserver::VtkErrorObserver() = default;

VtkErrorObserver::VtkErrorObserver(const VtkErrorObserver& other)
    : vtkCommand(), m_error(other.m_error), m_warning(other.m_warning), m_displayWasOn(other.m_displayWasOn),
      m_errorMessage(other.m_errorMessage), m_warningMessage(other.m_warningMessage)
{
}

VtkErrorObserver& VtkErrorObserver::operator=(const VtkErrorObserver& other)
{
    m_error = other.m_error;
    m_warning = other.m_warning;
    m_displayWasOn = other.m_displayWasOn;
    m_errorMessage = other.m_errorMessage;
    m_warningMessage = other.m_warningMessage;
    return *this;
}

VtkErrorObserver::~VtkErrorObserver()
{
    if (m_displayWasOn)
        vtkObject::GlobalWarningDisplayOn();
}

// A VTK report reads "<KIND>: <location>\n<class> (<address>): <message>\n\n": keep the kind, drop the
// location and the object, keep the message lines joined without their line ends.
std::string VtkErrorObserver::shortenReport(const std::string& report)
{
    const std::size_t colon = report.find(':');
    std::string result = report.substr(0, colon) + ":";
    if (colon == std::string::npos)
        return result;
    const std::size_t lineEnd = report.find('\n', colon);
    if (lineEnd == std::string::npos)
        return result;
    const std::size_t secondColon = report.find(':', lineEnd + 1);
    if (secondColon == std::string::npos)
        return result;
    std::size_t pos = secondColon + 1;
    while (pos < report.size()) {
        std::size_t end = report.find('\n', pos);
        if (end == std::string::npos)
            end = report.size();
        result.append(report, pos, end - pos);
        pos = end + 1;
    }
    return result;
}

void VtkErrorObserver::Execute(vtkObject*, unsigned long eventId, void* callData)
{
    const char* report = static_cast<const char*>(callData);
    if (eventId == vtkCommand::ErrorEvent) {
        m_errorMessage = storedReport(report);
        qCCritical(morvaApp).noquote().nospace() << m_errorMessage;
        m_error = true;
        // A later error finds the display off by our own doing: it must not make us forget to switch it on.
        if (vtkObject::GetGlobalWarningDisplay()) {
            m_displayWasOn = true;
            vtkObject::GlobalWarningDisplayOff();
        }
    } else if (eventId == vtkCommand::WarningEvent) {
        m_warningMessage = storedReport(report);
        qCWarning(morvaApp).noquote().nospace() << m_warningMessage;
        m_warning = true;
    }
}

void VtkErrorObserver::Clear()
{
    if (m_displayWasOn)
        vtkObject::GlobalWarningDisplayOn();
    m_error = false;
    m_warning = false;
    m_errorMessage.clear();
    m_warningMessage.clear();
}

} // namespace morva
