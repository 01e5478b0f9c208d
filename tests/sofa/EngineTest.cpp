// Engines: lazy updates, counts, chains, the data tracker.
#include "sofa/core/DataEngine.h"
#include "sofa/helper/AdvancedTimer.h"
#include "sofa/helper/accessor.h"
#include "sofa/helper/vector.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::objectmodel::New;

namespace {

// out = a + b, count = number of entries of list; records what the tracker saw.
class SumEngine : public core::DataEngine
{
    SOFA_CLASS(SumEngine, core::DataEngine)
public:
    SumEngine()
        : a(initData(&a, 0.0, "a", "first term")), b(initData(&b, 0.0, "b", "second term")),
          list(initData(&list, "list", "values")), sum(initData(&sum, 0.0, "sum", "a + b")),
          count(initData(&count, 0u, "count", "number of values"))
    {
    }
    void init() override
    {
        addInput(&a);
        addInput(&b);
        addInput(&list);
        addOutput(&sum);
        addOutput(&count);
        trackData(list);
        Inherit1::init();
    }
    void update() override
    {
        helper::ScopedAdvancedTimer t(timerName());
        if (readB)
            updateAllInputsIfDirty();
        listChanged = m_dataTracker.isDirty(list);
        cleanDirty();
        sum.setValue(a.getValue() + (readB ? b.getValue() : 0.0));
        helper::WriteOnlyAccessor<Data<unsigned>> c(count);
        c = unsigned(list.getValue().size());
    }
    std::string timerName() const { return "SumEngine:" + getName(); }
    unsigned long updates() const { return helper::AdvancedTimer::stepCount(timerName()); }

    Data<double> a, b;
    Data<helper::vector<double>> list;
    Data<double> sum;
    Data<unsigned> count;
    bool listChanged = false;
    bool readB = true;
};

core::sptr<SumEngine> makeEngine(const std::string& name)
{
    auto e = New<SumEngine>();
    e->setName(name);
    e->init();
    return e;
}

} // namespace

TEST(SofaEngine, OneUpdatePerChangeAndNoneOnRereading)
{
    auto e = makeEngine("counts");
    EXPECT_EQ(e->updates(), 0u); // nothing runs before an output is read
    EXPECT_EQ(e->sum.getValue(), 0.0);
    EXPECT_EQ(e->updates(), 1u);

    e->a.setValue(2.0);
    e->b.setValue(3.0);
    EXPECT_EQ(e->sum.getValue(), 5.0);
    EXPECT_EQ(e->updates(), 2u);
    EXPECT_EQ(e->sum.getValue(), 5.0);
    EXPECT_EQ(e->count.getValue(), 0u); // the other output was computed by the same update
    EXPECT_EQ(e->updates(), 2u);

    e->sum.setDirtyValue(); // an output marked dirty by hand makes the engine run again
    EXPECT_EQ(e->count.getValue(), 0u);
    EXPECT_EQ(e->updates(), 3u);
}

TEST(SofaEngine, ChainThroughParentsUpdatesEndToEnd)
{
    auto first = makeEngine("first"), second = makeEngine("second");
    second->a.setParent(&first->sum);
    second->b.setValue(10.0);
    first->a.setValue(1.0);
    first->b.setValue(2.0);
    EXPECT_EQ(second->sum.getValue(), 13.0);
    EXPECT_EQ(first->updates(), 1u);
    EXPECT_EQ(second->updates(), 1u);

    first->b.setValue(5.0);
    EXPECT_TRUE(second->sum.isDirty());
    EXPECT_EQ(second->sum.getValue(), 16.0);
    EXPECT_EQ(second->sum.getValue(), 16.0);
    EXPECT_EQ(first->updates(), 2u);
    EXPECT_EQ(second->updates(), 2u);
}

TEST(SofaEngine, InputLeftUnreadStillDirtiesTheEngineLater)
{
    // An update that does not read an input leaves that input (and what feeds it) dirty; later
    // changes upstream must still reach the engine.
    auto e = makeEngine("skip");
    Data<double> q, p;
    p.setParent(&q);
    e->b.setParent(&p);
    e->readB = false;
    e->a.setValue(1.0);
    EXPECT_EQ(e->sum.getValue(), 1.0);
    EXPECT_TRUE(e->b.isDirty());
    for (double v : {5.0, 6.0}) {
        q.setValue(v);
        EXPECT_TRUE(e->sum.isDirty());
        EXPECT_EQ(e->sum.getValue(), 1.0);
    }
    e->readB = true;
    q.setValue(7.0);
    EXPECT_EQ(e->sum.getValue(), 8.0);
    q.setValue(2.0);
    EXPECT_EQ(e->sum.getValue(), 3.0);
}

TEST(SofaEngine, TrackerSeesFirstUpdateAndParentChanges)
{
    auto e = makeEngine("tracker");
    e->sum.getValue();
    EXPECT_TRUE(e->listChanged); // the first update after init counts as a change
    e->a.setValue(1.0);
    e->sum.getValue();
    EXPECT_FALSE(e->listChanged);

    Data<helper::vector<double>> source;
    e->list.setParent(&source);
    e->sum.getValue();
    EXPECT_TRUE(e->listChanged);
    source.setValue({1, 2, 3});
    EXPECT_EQ(e->count.getValue(), 3u);
    EXPECT_TRUE(e->listChanged); // a tracked Data whose parent changed counts as changed
}
