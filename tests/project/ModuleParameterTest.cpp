// Module parameters: the defaults table, typed access and its errors, the file form, writes from
// another thread.
#include "core/ModuleParameter.h"

#include <QCoreApplication>
#include <QQmlPropertyMap>

#include <tinyxml2.h>

#include "TestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

using morva::ModuleParameter;
using morva::test::thrownMessage;

namespace {

// Parses `<root>` + children + `</root>` and reads it into the parameters.
void parse(ModuleParameter& parameters, const std::string& children)
{
    // ASSERT_EQ only returns from this helper, so the calling test goes on after text that does
    // not parse, with the parameters untouched. An exception from parseXml passes straight
    // through, which the error cases rely on when they wrap this call in thrownMessage.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(("<root>" + children + "</root>").c_str()), tinyxml2::XML_SUCCESS);
    parameters.parseXml(doc.RootElement());
}

std::string serialized(const ModuleParameter& parameters)
{
    tinyxml2::XMLDocument doc;
    parameters.serializeXml(doc.InsertEndChild(doc.NewElement("root"))->ToElement());
    // Compact printing puts no line breaks or indentation between elements, so tests can search
    // the text for exact pieces such as ">3 5 7</parameterValue>".
    tinyxml2::XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.CStr();
}

std::string value(const char* module, const char* parameter, const char* text)
{
    // The text goes in unescaped, so a caller must not pass markup characters such as '<' or '&'.
    return std::string("<parameterValue module=\"") + module + "\" parameter=\"" + parameter + "\">" + text +
           "</parameterValue>";
}

// A list entry, which no default is: made through the map as QML or a script could.
void makeListEntry(ModuleParameter& parameters, const QString& key)
{
    // Inserting replaces the entry together with its type, so what is read or set afterwards is
    // handled as a list. Going through set() would not do this, as it converts the new value to
    // the type the entry already has.
    parameters.parameter().insert(key, QVariantList{1u});
}

} // namespace

// One table checks two things in step: row i is compared with the i-th key of the map and with the
// i-th element written to the file. A parameter added, removed or moved therefore needs the same
// change here, in the row and in both counts of 33.
TEST(ModuleParameter, DefaultsTableInFileOrder)
{
    struct Entry
    {
        const char* key;
        int type;
        const char* text;
    };
    // The stored type is compared exactly because set() converts to it: a default stored as int
    // instead of unsigned would change how later values are converted and which are refused.
    const int B = QMetaType::Bool, U = QMetaType::UInt, D = QMetaType::Double;
    const Entry table[] = {
        {"PhysPosi_autoStopNbIterationMax", U, "50"},
        {"PhysPosi_autoStopVelocity", D, "1e-06"},
        {"PhysPosi_voxelSize", D, "0.005"},
        {"PhysPosi_scaleVoxelSize", B, "false"},
        {"PhysPosi_scaleVoxelSizeRefHeight", D, "1.75"},
        {"PhysPosi_boneCollisionOffset", D, "0"},
        {"PhysPosi_boneCollisionNbVertex", U, "100"},
        {"PhysPosi_nbAffinePerCapsule", U, "4"},
        {"PhysPosi_tibiaPatellaConstraintEnabled", B, "false"},
        {"PhysPosi_softJointStiffness", D, "10000"},
        {"PhysPosiInter_boneCollisionEnabled", B, "true"},
        {"PhysPosiInter_capsuleEnabled", B, "false"},
        {"PhysPosiInter_affineDensity", U, "0"},
        {"PhysPosiInter_customAffine", B, "false"},
        {"PhysPosiInter_voxelCoarsening", U, "3"},
        {"PhysPosiInter_modelUpdateEnabled", B, "true"},
        {"PhysPosiInter_targetDefaultStiffness", D, "1e+08"},
        {"PhysPosiInter_spineTargetDefaultStiffness", D, "1000"},
        {"PhysPosiDefo_boneCollisionEnabled", B, "false"},
        {"PhysPosiDefo_capsuleEnabled", B, "true"},
        {"PhysPosiDefo_affineDensity", U, "500"},
        {"PhysPosiDefo_customAffine", B, "true"},
        {"PhysPosiDefo_targetDefaultStiffness", D, "10000"},
        {"Kriging_defaultNugget", D, "0"},
        {"Kriging_splitThresholdCP", U, "8000"},
        {"Kriging_splitBoxOverlap", D, "0"},
        {"Kriging_interpolateDisplacement", B, "true"},
        {"Kriging_useDrift", B, "false"},
        {"Kriging_geoPrecision", D, "1e+06"},
        {"Kriging_geoType", U, "0"},
        {"PhysScale_nbPointHandles", U, "500"},
        {"PhysScale_targetDefaultStiffness", D, "1e+08"},
        {"PhysScale_skinYoungModulus", D, "100000"},
    };
    ModuleParameter parameters;
    const QStringList keys = parameters.parameter().keys();
    // This has to stop the test on a mismatch, since the loop indexes keys up to 32.
    ASSERT_EQ(keys.size(), 33);
    tinyxml2::XMLDocument doc;
    doc.Parse(serialized(parameters).c_str());
    // The element pointers belong to doc, so it has to outlive the loop.
    const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement("moduleParameter")->FirstChildElement();
    for (int i = 0; i < 33; ++i, e = e->NextSiblingElement()) {
        SCOPED_TRACE(table[i].key);
        EXPECT_EQ(keys[i], table[i].key);
        EXPECT_EQ(parameters.parameter().value(table[i].key).userType(), table[i].type);
        // Returning here also protects the loop's own step, which calls NextSiblingElement on e.
        // If the file holds too few elements, the test ends before that call is made on null.
        ASSERT_NE(e, nullptr);
        // The file keeps module and parameter apart while the map joins them with an underscore:
        // "PhysPosi" and "voxelSize" make the key "PhysPosi_voxelSize".
        EXPECT_EQ(std::string(e->Attribute("module")) + "_" + e->Attribute("parameter"), table[i].key);
        // Values are compared as text, so the number format is fixed too: 100000 stays in plain
        // digits, while a million is written 1e+06 and a millionth 1e-06.
        EXPECT_STREQ(e->GetText(), table[i].text);
    }
    // After 33 steps the pointer must have run off the end, otherwise the file holds elements that
    // the table does not know.
    EXPECT_EQ(e, nullptr);
}

TEST(ModuleParameter, TypedGettersAndSetDefault)
{
    ModuleParameter p;
    EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), 8000u);
    EXPECT_TRUE(p.getBool("PhysPosiDefo", "capsuleEnabled"));
    EXPECT_FALSE(p.getBool("PhysPosiInter", "capsuleEnabled"));
    // The stored 0.005 becomes 0 and nothing is thrown: a getter converts what it finds and does
    // not insist on the entry's own type.
    EXPECT_EQ(p.getUInt("PhysPosi", "voxelSize"), 0u); // a double read as unsigned, by Qt's rules

    p.set("Kriging", "splitThresholdCP", 12.7); // converted to the entry's type
    EXPECT_EQ(p.parameter().value("Kriging_splitThresholdCP").userType(), int(QMetaType::UInt));
    // Qt rounds to the nearest whole number, so 12.7 gives 13 where a plain C++ cast would give
    // 12.
    EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), 13u);
    p.set("PhysPosiDefo", "capsuleEnabled", false);
    // 0.25 is exact in binary, so widening the float to double loses nothing. A value such as 0.1f
    // would not compare equal to the double 0.1.
    p.set("Kriging", "defaultNugget", 0.25f);
    EXPECT_DOUBLE_EQ(p.getDouble("Kriging", "defaultNugget"), 0.25);
    // Resets the object in place; each of the three entries changed above must be back at its
    // default.
    p.setDefault();
    EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), 8000u);
    EXPECT_TRUE(p.getBool("PhysPosiDefo", "capsuleEnabled"));
    EXPECT_DOUBLE_EQ(p.getDouble("Kriging", "defaultNugget"), 0.0);
}

TEST(ModuleParameter, Errors)
{
    ModuleParameter p;
    // A double entry accepts NaN when it is set, and the error comes only when it is read as a
    // double. An unsigned entry refuses NaN already in set().
    p.set("PhysPosi", "voxelSize", std::numeric_limits<double>::quiet_NaN());
    // A list converts neither to a number nor to a boolean, so this one entry makes the double,
    // unsigned and boolean getters fail.
    makeListEntry(p, "Kriging_geoType");
    struct Case
    {
        std::function<void()> call;
        // Compared whole, so the small differences in wording count: the double getter writes " -
        // module:" where the other getters write " module:".
        const char* message;
    };
    // The lambdas hold p by reference and run only in the loop below, in table order and on the
    // same object. A call that changed p would affect the rows after it.
    const Case cases[] = {
        {[&] { p.getDouble("Kriging", "foo"); }, "ModuleParameter: unknown parameter module: Kriging parameter: foo"},
        {[&] { p.getBool("Krigin", "useDrift"); },
         "ModuleParameter: unknown parameter module: Krigin parameter: useDrift"},
        {[&] { p.set("Kriging", "foo", 1); }, "ModuleParameter: unknown parameter module: Kriging parameter: foo"},
        {[&] { p.getDouble("PhysPosi", "voxelSize"); },
         "ModuleParameter: cannot get parameter as double (NaN) - module: PhysPosi parameter: voxelSize"},
        {[&] { p.getListUInt("Kriging", "splitThresholdCP"); },
         "ModuleParameter: cannot get parameter as std::list<unsigned int> module: Kriging parameter: "
         "splitThresholdCP"},
        {[&] { p.getDouble("Kriging", "geoType"); },
         "ModuleParameter: cannot get parameter as double - module: Kriging parameter: geoType"},
        {[&] { p.getUInt("Kriging", "geoType"); },
         "ModuleParameter: cannot get parameter as unsigned int module: Kriging parameter: geoType"},
        {[&] { p.getBool("Kriging", "geoType"); },
         "ModuleParameter: cannot get parameter as boolean module: Kriging parameter: geoType"},
        {[&] { p.set("Kriging", "geoPrecision", QString("abc")); },
         "ModuleParameter: invalid parameter type module: Kriging parameter: geoPrecision"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(thrownMessage(c.call), c.message);
    EXPECT_EQ(p.getUInt("PhysPosi", "voxelSize"), 0u) << "only the double getter tests for NaN";
    EXPECT_DOUBLE_EQ(p.getDouble("Kriging", "geoPrecision"), 1e6) << "a failed set changes nothing";
}

// Qt's conversion to unsigned wraps without failing (-5 would become 4294967291, 4294967296 would
// become 0, and a split threshold of 0 never finishes): such values are refused and change nothing.
TEST(ModuleParameter, ValuesOutsideTheEntrysTypeAreRefused)
{
    // The generic lambda keeps the argument's C++ type, so set(-5) hands over an int and
    // set(4294967296LL) a long long. The value is captured by copy because the returned function
    // runs later, from the table.
    const auto set = [](auto v) { return [v](ModuleParameter& p) { p.set("Kriging", "splitThresholdCP", v); }; };
    const auto file = [](const char* text) {
        return [text](ModuleParameter& p) {
            // The same value arrives as text through the file reader, and a refusal must give the
            // same message as a direct set().
            parse(p, "<moduleParameter>" + value("Kriging", "splitThresholdCP", text) + "</moduleParameter>");
        };
    };
    const bool refused = false, kept = true;
    struct Case
    {
        const char* name;
        std::function<void(ModuleParameter&)> set;
        bool accepted;
        unsigned expected; // when accepted
    };
    // An unsigned entry holds 0 to 4294967295. The refused rows lie just outside (-1 and 2^32) or
    // far beyond, and come as integers, floating-point numbers and text, since each source type
    // converts in its own way. The accepted rows include both ends of the range.
    const Case cases[] = {
        {"int -5 (a script's setInt)", set(-5), refused, 0},
        {"long long 2^32", set(4294967296LL), refused, 0},
        {"unsigned long long 2^64-1", set(std::numeric_limits<qulonglong>::max()), refused, 0},
        {"double 2^32", set(4294967296.0), refused, 0},
        {"double -1", set(-1.0), refused, 0},
        {"double nan", set(std::numeric_limits<double>::quiet_NaN()), refused, 0},
        {"float infinity", set(std::numeric_limits<float>::infinity()), refused, 0},
        {"text 4294967296", set(QString("4294967296")), refused, 0},
        {"text -5", set(QString("-5")), refused, 0},
        {"text 2^64", set(QString("18446744073709551616")), refused, 0},
        {"file 4294967296", file("4294967296"), refused, 0},
        {"file -5", file("-5"), refused, 0},
        // What fits is kept as Qt converts it.
        {"int 0", set(0), kept, 0},
        {"unsigned max", set(std::numeric_limits<unsigned>::max()), kept, std::numeric_limits<unsigned>::max()},
        {"text max", set(QString("4294967295")), kept, 4294967295u},
        {"double 12.7", set(12.7), kept, 13},
        {"file 12", file("12"), kept, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row means that a refused value can be checked against the default
        // 8000, with nothing left over from the row before.
        ModuleParameter p;
        if (c.accepted) {
            EXPECT_NO_THROW(c.set(p));
            EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), c.expected);
        } else {
            EXPECT_EQ(thrownMessage([&] { c.set(p); }),
                      "ModuleParameter: invalid parameter type module: Kriging parameter: splitThresholdCP");
            EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), 8000u) << "a refused value changes nothing";
        }
    }
}

TEST(ModuleParameter, FileValues)
{
    ModuleParameter p;
    makeListEntry(p, "Kriging_geoType");
    // An unknown module or parameter in a file is passed over without an error, unlike in set(),
    // which throws. The geoType value placed after the two unknown ones shows that reading
    // continues.
    parse(p, "<moduleParameter>" + value("Kriging", "useDrift", "true") + value("PhysScale", "nbPointHandles", "12") +
                 value("Nope", "useDrift", "1") + value("Kriging", "nope", "1") +
                 value("Kriging", "geoType", "  3   5\t 7  ") + "</moduleParameter>");
    EXPECT_TRUE(p.getBool("Kriging", "useDrift"));
    EXPECT_EQ(p.getUInt("PhysScale", "nbPointHandles"), 12u);
    // The text is split at runs of spaces and tabs, and the blanks at either end make no empty
    // items.
    EXPECT_EQ(p.getListUInt("Kriging", "geoType"), (std::list<unsigned>{3, 5, 7}));
    // The list keeps its items as strings; getListUInt turns them into numbers when it reads them.
    EXPECT_EQ(p.parameter().value("Kriging_geoType").toList(), (QVariantList{"3", "5", "7"}));
    parse(p, "<moduleParameter>" + value("Kriging", "geoType", "") + "</moduleParameter>");
    EXPECT_EQ(p.getListUInt("Kriging", "geoType"), (std::list<unsigned>{3, 5, 7})) << "empty text keeps the list";
    // Items are written back with one space between them, whatever blanks separated them in the
    // file.
    EXPECT_NE(serialized(p).find(">3 5 7</parameterValue>"), std::string::npos);

    // The first unusable value ends the read; those before it stay read.
    ModuleParameter q;
    // Values are stored one at a time with no rollback: 9 is kept, "abc" throws, and the 5 for
    // geoPrecision is not reached, so that entry still has its default of 1e6.
    const std::string message = thrownMessage([&] {
        parse(q, "<moduleParameter>" + value("Kriging", "splitThresholdCP", "9") +
                     value("Kriging", "defaultNugget", "abc") + value("Kriging", "geoPrecision", "5") +
                     "</moduleParameter>");
    });
    EXPECT_EQ(message, "ModuleParameter: invalid parameter type module: Kriging parameter: defaultNugget");
    EXPECT_EQ(q.getUInt("Kriging", "splitThresholdCP"), 9u);
    EXPECT_DOUBLE_EQ(q.getDouble("Kriging", "geoPrecision"), 1e6);
    EXPECT_EQ(thrownMessage([&] {
                  parse(q, "<moduleParameter><parameterValue module=\"Kriging\" parameter=\"defaultNugget\"/>"
                           "</moduleParameter>");
              }),
              "ModuleParameter: invalid parameter type module: Kriging parameter: defaultNugget")
        << "an element without text fails";

    // Written and read into a new object, every value comes back.
    ModuleParameter r;
    parse(r, serialized(ModuleParameter()));
    EXPECT_EQ(serialized(r), serialized(ModuleParameter()));
}

// A worker's write is read back at once on the worker; the map (and with it QML) changes on the
// map's own thread when its events run, and a QML edit made meanwhile wins.
TEST(ModuleParameter, WriteFromAnotherThread)
{
    // The map belongs to the thread that creates it, here the main one, so the worker below writes
    // from a foreign thread.
    ModuleParameter p;
    unsigned seenByWorker = 0;
    std::thread worker([&] {
        p.set("Kriging", "splitThresholdCP", 42u);
        seenByWorker = p.getUInt("Kriging", "splitThresholdCP");
        // Nothing reads this write on the worker. It stays queued so that the edit of the same
        // entry further down can overtake it.
        p.set("Kriging", "geoType", 5u);
    });
    worker.join(); // the worker never waited for this thread
    EXPECT_EQ(seenByWorker, 42u);
    // The getters already see the pending write on this thread, while the map itself still shows
    // 8000 because no events have run.
    EXPECT_EQ(p.getUInt("Kriging", "splitThresholdCP"), 42u);
    EXPECT_EQ(p.parameter().value("Kriging_splitThresholdCP").toUInt(), 8000u) << "map changed on the worker";

    int changes = 0;
    // QQmlPropertyMap emits valueChanged for writes through its properties, not for insert(), so
    // the counter tells an edit made as QML makes it from values put in directly.
    QObject::connect(&p.parameter(), &QQmlPropertyMap::valueChanged,
                     [&](const QString&, const QVariant&) { ++changes; });
    // A QML edit (through the property, as bindings write) made before the queued write runs.
    p.parameter().setProperty("Kriging_geoType", 7u);
    // The edit wins at once: the getter gives 7 although the worker's 5 is still waiting in the
    // queue.
    EXPECT_EQ(p.getUInt("Kriging", "geoType"), 7u);
    // Delivers the queued writes. The 42 now reaches the map, and the outdated 5 must not replace
    // the 7.
    QCoreApplication::processEvents();
    EXPECT_EQ(p.parameter().value("Kriging_splitThresholdCP").toUInt(), 42u);
    EXPECT_EQ(p.getUInt("Kriging", "geoType"), 7u) << "the later QML edit was overwritten";
    // Two entries of the map have changed since the connection, but only the edit of geoType is
    // signalled.
    EXPECT_EQ(changes, 1);
}

int main(int argc, char** argv)
{
    // The application object has to exist before the tests run, because the thread test delivers
    // queued writes through processEvents. That is why this program has a main of its own.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
