#pragma once

#include <vtkCommand.h>

#include <string>

namespace morva {

// Routes a VTK object's error and warning events into the log (critical / warning) and remembers the last
// of each, so the code that drove the object can ask whether it failed and why. Attach it with
//   object->AddObserver(vtkCommand::ErrorEvent, observer); object->AddObserver(vtkCommand::WarningEvent, observer);
class VtkErrorObserver : public vtkCommand
{
public:
    static VtkErrorObserver* New();

    VtkErrorObserver();
    VtkErrorObserver(const VtkErrorObserver& other);
    VtkErrorObserver& operator=(const VtkErrorObserver& other);
    ~VtkErrorObserver() override;

    void Execute(vtkObject* caller, unsigned long eventId, void* callData) override;

    bool GetError() const { return m_error; }
    bool GetWarning() const { return m_warning; }
    std::string GetErrorMessage() { return m_errorMessage; }
    std::string GetWarningMessage() { return m_warningMessage; }
    void Clear();

    // VTK's report reduced to its kind and message ("ERROR: bad input"); see the source for the rule.
    static std::string shortenReport(const std::string& report);

private:
    bool m_error = false;
    bool m_warning = false;
    bool m_displayWasOn = false;
    std::string m_errorMessage;
    std::string m_warningMessage;
};

} // namespace morva
