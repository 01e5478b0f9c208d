// The Python type of "closests" Data, as scene scripts see it once both plugins are loaded.
#include "sofa/python/PythonEnvironment.h"

#include "proximitylink/ClosestStruct.h"
#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/helper/system/PluginManager.h"
#include "sofa/python/PythonFactory.h"

#include <gtest/gtest.h>

using namespace sofa;
using component::ClosestStruct;
using component::VecClosestStruct;
using simulation::PythonEnvironment;

namespace {

// The smallest object that can own a "closests" Data, so the tests need no engine.
class Holder : public core::objectmodel::BaseObject
{
public:
    Holder() : closests(initData(&closests, "closests", "records")) {}
    Data<VecClosestStruct> closests;
};

class VecClosestStructData : public ::testing::Test
{
protected:
    // Runs once for the suite: the plugins stay loaded in the process and every test uses the same
    // registered Python type.
    static void SetUpTestSuite()
    {
        auto& pm = helper::system::PluginManager::getInstance();
        ASSERT_TRUE(pm.loadPlugin("SofaPython"));
        ASSERT_TRUE(pm.loadPlugin("ProximityLink"));
    }

    // Gives each test fresh records and a fresh Python namespace. Record i has distance i,
    // direction (1,0,0) and the single weight (i, 1.0), so a value read back tells which record it
    // came from.
    void SetUp() override
    {
        m_holder = core::objectmodel::New<Holder>();
        VecClosestStruct records(5);
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].dist = double(i);
            records[i].u = defaulttype::Vec3d(1, 0, 0);
            records[i].indexWeights = {{unsigned(i), 1.0}};
        }
        m_holder->closests.setValue(records);
        // Held to the end of the function, since all the calls below touch Python objects.
        PythonEnvironment::gil lock;
        m_globals = PyDict_New();
        // Puts type, setattr and __import__ within reach of the code under test.
        // PyEval_GetBuiltins lends its reference, so there is nothing to release.
        PyDict_SetItemString(m_globals, "__builtins__", PyEval_GetBuiltins());
        // Wraps the holder's own Data, not a copy: what a script writes shows up in records().
        PyObject* d = PythonFactory::toPython(&m_holder->closests);
        PyDict_SetItemString(m_globals, "d", d);
        // The dictionary took its own reference, so the one from toPython is given back.
        Py_DECREF(d);
    }
    // Drops the namespace, and "d" with it, while m_holder is still alive; members are destroyed
    // only after this.
    void TearDown() override
    {
        PythonEnvironment::gil lock;
        Py_DECREF(m_globals);
    }

    // Runs one statement or expression; the result of an expression comes back as text.
    std::string run(const std::string& code, bool expression = true)
    {
        PythonEnvironment::gil lock;
        // An expression yields its value, while file input yields None. An assignment is a
        // statement, so the tests write through setattr to stay in expression mode.
        PyObject* v = PyRun_String(code.c_str(), expression ? Py_eval_input : Py_file_input, m_globals, m_globals);
        // A Python exception becomes text, which lets a test look for the exception's type.
        if (!v)
            return "error: " + PythonEnvironment::takeError();
        PyObject* s = PyObject_Str(v);
        std::string text = PyUnicode_AsUTF8(s);
        Py_DECREF(s);
        Py_DECREF(v);
        return text;
    }

    const VecClosestStruct& records() const { return m_holder->closests.getValue(); }

    core::sptr<Holder> m_holder;
    PyObject* m_globals = nullptr;
};

} // namespace

TEST_F(VecClosestStructData, IsTheTypeScriptsGetForClosestsData)
{
    EXPECT_EQ(run("type(d).__name__"), "VecClosestStructData");
    EXPECT_EQ(run("type(d).__module__ + '.' + type(d).__name__"), "Sofa.VecClosestStructData");
    EXPECT_EQ(run("isinstance(d, __import__('Sofa').Data)"), "True");
    // An attribute that is missing drops out of the list, so a failure shows which one it was.
    EXPECT_EQ(run("[a for a in ('isPlane', 'dist', 'u', 'n', 'indexWeights') if hasattr(d, a)]"),
              "['isPlane', 'dist', 'u', 'n', 'indexWeights']");
    // Reading an attribute gathers that field from all the records, one entry each.
    EXPECT_EQ(run("d.dist"), "[0.0, 1.0, 2.0, 3.0, 4.0]");
    EXPECT_EQ(run("d.isPlane"), "[0, 0, 0, 0, 0]");
    EXPECT_EQ(run("d.u[4]"), "[1.0, 0.0, 0.0]");
    EXPECT_EQ(run("d.indexWeights[2]"), "[[2, 1.0]]");
    // A second initialisation adds nothing and takes no further reference.
    const std::string refs = run("__import__('sys').getrefcount(type(d))");
    // Compares the type's reference count before and after, as text.
    helper::system::PluginManager::getInstance().init();
    EXPECT_EQ(run("__import__('sys').getrefcount(type(d))"), refs);
}

TEST_F(VecClosestStructData, AssignmentsWriteOnlyTheRecordsTheyCover)
{
    // Lets the test see that a write from a script counts as a change of the Data, as a write from
    // C++ does.
    const int counter = m_holder->closests.getCounter();
    // Two values cover records 0 and 1; record 2 keeps its 2.0.
    EXPECT_EQ(run("setattr(d, 'dist', [0.5, 0.0])"), "None");
    EXPECT_EQ(records()[0].dist, 0.5);
    EXPECT_EQ(records()[1].dist, 0.0);
    EXPECT_EQ(records()[2].dist, 2.0);
    EXPECT_GT(m_holder->closests.getCounter(), counter);

    run("setattr(d, 'u', [[7, 8]])");
    EXPECT_EQ(records()[0].u, defaulttype::Vec3d(7, 8, 0));
    EXPECT_EQ(records()[1].u, defaulttype::Vec3d(1, 0, 0));

    // Any number other than zero counts as true, NaN included.
    run("setattr(d, 'isPlane', [0, float('nan'), 2])");
    EXPECT_FALSE(records()[0].isPlane);
    EXPECT_TRUE(records()[1].isPlane);
    EXPECT_TRUE(records()[2].isPlane);

    // Entries come back ordered by vertex, then weight. The repeated [3, 0.25] is kept once, [3,
    // 0.5] stays beside it, 1.9 is cut to vertex 1, and [4] is dropped because it has no weight.
    run("setattr(d, 'indexWeights', [[[3, 0.25], [3, 0.25], [3, 0.5], [1.9, 0.75], [4]]])");
    EXPECT_EQ(run("d.indexWeights[0]"), "[[1, 0.75], [3, 0.25], [3, 0.5]]");
    EXPECT_EQ(records()[1].indexWeights.size(), 1u);
}

TEST_F(VecClosestStructData, ValuesOfAnotherKindChangeNothing)
{
    // A copy, because records() returns a reference to the live value and would be compared with
    // itself.
    const VecClosestStruct before = records();
    const char* values[] = {"[]", "3", "'text'", "[[1]]", "[1]"};
    for (const char* attribute : {"isPlane", "dist", "u", "n", "indexWeights"})
        for (const char* value : values) {
            // "[1]" fits the scalar attributes and "[[1]]" fits "u" and "n": those are real writes.
            const std::string a = attribute;
            // These two hold one number per record, so a flat list fits them; "u" and "n" need a
            // list per record.
            const bool scalar = a == "isPlane" || a == "dist";
            if ((scalar && std::string(value) == "[1]") ||
                (!scalar && a != "indexWeights" && std::string(value) == "[[1]]"))
                continue;
            EXPECT_EQ(run("setattr(d, '" + a + "', " + value + ")"), "None") << a << " = " << value;
            EXPECT_EQ(records(), before) << a << " = " << value;
        }
    // Set by SetUp; the refused values must not clear it.
    EXPECT_TRUE(m_holder->closests.isSet());
}

TEST_F(VecClosestStructData, AnObjectWithoutDataIsABadArgument)
{
    // Calling the type without arguments gives a wrapper tied to no Data. The name "e" stays in
    // m_globals for the two checks that follow.
    run("e = type(d)()", false);
    EXPECT_NE(run("e.dist").find("TypeError"), std::string::npos);
    EXPECT_NE(run("setattr(e, 'dist', [1.0])").find("TypeError"), std::string::npos);
}
