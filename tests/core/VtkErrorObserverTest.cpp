/*
 * Checks how VtkErrorObserver turns VTK error and warning events into flags, stored messages, log
 * records and changes to the global warning display. The fixture attaches one observer to a plain
 * vtkObject, tests fire events on it by hand, and a handler collects the log output in a global
 * vector. Verbose level, message handlers and warning display are process-wide, so they are set
 * before each fixture test and reset after it.
 */
#include "core/LoggingParameter.h"
#include "core/VtkErrorObserver.h"

#include <vtkDoubleArray.h>
#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <vector>

using morva::LoggingParameter;
using morva::VtkErrorObserver;

namespace {

struct Record
{
    QtMsgType type;
    QString message;
};
// Global because the handler is a plain function pointer that carries no state; SetUp empties it
// so that record counts start at zero.
std::vector<Record> g_records;

void recordingHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    g_records.push_back({type, message});
}

const char* const kErrorReport = "ERROR: In /src/vtkFoo.cxx, line 42\nvtkFoo (0x55d0c0ffee00): bad input\n\n";

class Observer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoggingParameter::instance().clearMessageHandler();
        LoggingParameter::instance().addMessageHandler(&recordingHandler);
        LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_0);
        g_records.clear();
        vtkObject::GlobalWarningDisplayOn();
        object->AddObserver(vtkCommand::ErrorEvent, observer);
        object->AddObserver(vtkCommand::WarningEvent, observer);
    }
    void TearDown() override
    {
        LoggingParameter::instance().clearMessageHandler();
        LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_0);
        vtkObject::GlobalWarningDisplayOn();
    }
    void raise(unsigned long event, const char* report) { object->InvokeEvent(event, const_cast<char*>(report)); }

    vtkNew<vtkObject> object;
    vtkSmartPointer<VtkErrorObserver> observer = vtkSmartPointer<VtkErrorObserver>::Take(VtkErrorObserver::New());
};

} // namespace

TEST(VtkErrorObserverShortening, Table)
{
    // The result is the text before the first line's colon, a colon, then what follows the second
    // line's colon with line breaks removed: "first\nsecond\n\n" gives "firstsecond". Without a
    // second line, or a colon in it, only the prefix is left, so an empty report still yields ":".
    const std::pair<const char*, const char*> cases[] = {
        {kErrorReport, "ERROR: bad input"},
        {"Warning: In /a.cxx, line 1\nvtkBar (0x1): first\nsecond\n\n", "Warning: firstsecond"},
        {"ERROR: no line end", "ERROR:"},
        {"single line", "single line:"},
        {"ERROR: In x\nno colon on the second line\n", "ERROR:"},
        {"", ":"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VtkErrorObserver::shortenReport(c.first), c.second) << c.first;
}

TEST_F(Observer, ErrorIsShortenedAtLevelZeroAndSilencesVtk)
{
    raise(vtkCommand::ErrorEvent, kErrorReport);
    EXPECT_TRUE(observer->GetError());
    EXPECT_FALSE(observer->GetWarning());
    EXPECT_EQ(observer->GetErrorMessage(), "ERROR: bad input");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].type, QtCriticalMsg);
    EXPECT_EQ(g_records[0].message, "ERROR: bad input");
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 0);

    // Clear also gives back the display value in force before the error, here 1.
    observer->Clear();
    EXPECT_FALSE(observer->GetError());
    EXPECT_FALSE(observer->GetWarning());
    EXPECT_TRUE(observer->GetErrorMessage().empty());
    EXPECT_TRUE(observer->GetWarningMessage().empty());
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 1);
}

TEST_F(Observer, ReportStaysWholeAtLevelOne)
{
    LoggingParameter::instance().setVerboseLevel(LoggingParameter::LEVEL_1);
    raise(vtkCommand::ErrorEvent, kErrorReport);
    EXPECT_EQ(observer->GetErrorMessage(), kErrorReport);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].message, kErrorReport);
}

TEST_F(Observer, WarningSetsOnlyTheWarningFlag)
{
    raise(vtkCommand::WarningEvent, "Warning: In a.cxx, line 3\nvtkBar (0x1): odd value\n\n");
    EXPECT_TRUE(observer->GetWarning());
    EXPECT_FALSE(observer->GetError());
    EXPECT_EQ(observer->GetWarningMessage(), "Warning: odd value");
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].type, QtWarningMsg);
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 1);
}

TEST_F(Observer, SecondErrorStillLetsClearRestoreDisplay)
{
    // The second error arrives with the display already at 0; if that were taken as the value to
    // restore, Clear would leave VTK silent.
    raise(vtkCommand::ErrorEvent, kErrorReport);
    raise(vtkCommand::ErrorEvent, "ERROR: In b.cxx, line 7\nvtkBaz (0x2): worse\n\n");
    EXPECT_EQ(observer->GetErrorMessage(), "ERROR: worse");
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 0);
    observer->Clear();
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 1);
}

TEST_F(Observer, DisplayStaysOffWhenItWasOffBefore)
{
    // Starting from 0 tells restoring the earlier value apart from simply switching the display
    // on.
    vtkObject::GlobalWarningDisplayOff();
    raise(vtkCommand::ErrorEvent, kErrorReport);
    observer->Clear();
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 0);
}

TEST_F(Observer, DestructionRestoresDisplay)
{
    raise(vtkCommand::ErrorEvent, kErrorReport);
    vtkSmartPointer<VtkErrorObserver> copy = vtkSmartPointer<VtkErrorObserver>::Take(new VtkErrorObserver(*observer));
    EXPECT_TRUE(copy->GetError());
    EXPECT_EQ(copy->GetErrorMessage(), "ERROR: bad input");
    // The object holds its own references to the observer, so these and the smart pointer must
    // both go before the destructor runs. The copy is still alive at the check and does not keep
    // the display off.
    object->RemoveAllObservers();
    observer = nullptr;
    EXPECT_EQ(vtkObject::GetGlobalWarningDisplay(), 1);
}

TEST_F(Observer, OtherEventsAreIgnored)
{
    // The observer is registered for ErrorEvent and WarningEvent only, so VTK does not hand it
    // this one.
    raise(vtkCommand::ModifiedEvent, "ERROR: x\ny: z\n");
    object->Modified();
    EXPECT_FALSE(observer->GetError());
    EXPECT_FALSE(observer->GetWarning());
    EXPECT_TRUE(g_records.empty());
}

// A real VTK failure reaches the observer through VTK's own error reporting.
TEST_F(Observer, CatchesRealVtkError)
{
    vtkNew<vtkDoubleArray> destination;
    destination->SetNumberOfComponents(3);
    vtkNew<vtkDoubleArray> source;
    source->SetNumberOfComponents(2);
    source->InsertNextTuple2(1.0, 2.0);
    destination->AddObserver(vtkCommand::ErrorEvent, observer);
    // Two components against three make VTK report an error on destination, hence the observer
    // there. VTK's error macros report only while the warning display is on, as SetUp leaves it.
    destination->InsertNextTuple(0, source);
    EXPECT_TRUE(observer->GetError());
    EXPECT_EQ(observer->GetErrorMessage().rfind("ERROR: ", 0), 0u) << observer->GetErrorMessage();
    EXPECT_EQ(observer->GetErrorMessage().find("vtkDoubleArray"), std::string::npos) << observer->GetErrorMessage();
}
