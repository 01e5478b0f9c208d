// Data fields: declaration, aliases, set flags, counters, parent links and lazy pull.
#include "sofa/core/objectmodel/BaseObject.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/accessor.h"
#include "sofa/helper/logging/Messaging.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/helper/vectorData.h"
#include "sofa/simulation/Node.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::objectmodel::BaseObject;
using core::objectmodel::New;
using defaulttype::Vec3d;
using defaulttype::Vec3f;
using helper::logging::Message;

namespace {

// position and single hold points in double and in float, so linking them needs a conversion;
// weight and label carry defaults, the other two do not. Members are initialised in declaration
// order, and the fields are listed in that same order.
class Holder : public BaseObject
{
    SOFA_CLASS(Holder, BaseObject)
public:
    Holder()
        : position(initData(&position, "position", "points")),
          weight(initData(&weight, 1.0, "weight", "weight of the first list")),
          single(initData(&single, "single", "points in float")),
          label(initData(&label, std::string("none"), "label", "a text"))
    {
        // An alias is a second name for the same field, so a lookup, read or link by "source"
        // reaches position.
        addAlias(&position, "source");
    }
    Data<helper::vector<Vec3d>> position;
    Data<double> weight;
    Data<helper::vector<Vec3f>> single;
    Data<std::string> label;
};

} // namespace

TEST(SofaData, DeclarationOrderHelpDefaultsAndAliases)
{
    auto h = New<Holder>();
    std::vector<std::string> names;
    for (auto* d : h->getDataFields())
        names.push_back(d->getName());
    // The three base class fields come first, because the base is constructed before Holder
    // registers its own.
    EXPECT_EQ(names,
              (std::vector<std::string>{"name", "printLog", "listening", "position", "weight", "single", "label"}));
    EXPECT_EQ(h->findData("source"), &h->position);
    EXPECT_EQ(h->findData("weight")->getHelp(), "weight of the first list");
    EXPECT_EQ(h->findData("nothing"), nullptr);
    EXPECT_EQ(h->weight.getValue(), 1.0);
    // A default value alone does not count as set.
    EXPECT_FALSE(h->weight.isSet());
    EXPECT_EQ(h->getClassName(), "Holder");
    EXPECT_EQ(h->getTemplateName(), "");
}

TEST(SofaData, WritesCountAndMarkSet)
{
    auto h = New<Holder>();
    // The count is compared with its starting value, so the test does not depend on what declaring
    // a default adds to it.
    const int c0 = h->weight.getCounter();
    h->weight.setValue(0.5);
    EXPECT_TRUE(h->weight.isSet());
    EXPECT_EQ(h->weight.getCounter(), c0 + 1);
    {
        // The block ends the accessor before the field is read again. Its whole use counts as one
        // write, so the counter is 1 below.
        helper::WriteAccessor<Data<helper::vector<Vec3d>>> w(h->position);
        w.push_back(Vec3d(1, 2, 3));
    }
    EXPECT_EQ(h->position.getValue().size(), 1u);
    EXPECT_EQ(h->position.getCounter(), 1);
    // Reading replaces the list rather than appending: the point 1 2 3 goes, and six numbers give
    // two points.
    EXPECT_TRUE(h->findData("source")->read("1 1 1 2 2 2"));
    helper::ReadAccessor<Data<helper::vector<Vec3d>>> r(h->position);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], Vec3d(2, 2, 2));
}

TEST(SofaData, ParentLinkPullsLazilyAndCounts)
{
    auto a = New<Holder>(), b = New<Holder>();
    b->weight.setParent(&a->weight);
    // Linking alone marks the field set, before any value is pulled.
    EXPECT_TRUE(b->weight.isSet());
    a->weight.setValue(3.0);
    EXPECT_TRUE(b->weight.isDirty());
    // Taken after the write to the parent but before getValue, which does the pull and raises the
    // counter by one.
    const int before = b->weight.getCounter();
    EXPECT_EQ(b->weight.getValue(), 3.0);
    EXPECT_FALSE(b->weight.isDirty());
    EXPECT_EQ(b->weight.getCounter(), before + 1);
    EXPECT_EQ(b->weight.getValue(), 3.0);
    EXPECT_EQ(b->weight.getCounter(), before + 1); // nothing pulled twice

    // Different value types follow through the text form.
    a->position.setValue({{1.5, 2, 3}});
    b->single.setParent(&a->position);
    EXPECT_EQ(b->single.getValue(), (helper::vector<Vec3f>{{1.5f, 2.f, 3.f}}));
    // A field cannot be its own parent; the call says so by returning false.
    EXPECT_FALSE(a->weight.setParent(&a->weight));
}

TEST(SofaData, LinksByPathResolveInTheGraphEvenBeforeTheTargetExists)
{
    auto root = simulation::Node::create("root");
    auto child = root->createChild("child");
    auto reader = New<Holder>();
    reader->setName("reader");
    core::objectmodel::BaseObjectDescription desc("reader", "Holder");
    desc.setAttribute("weight", "@../writer.weight");
    desc.setAttribute("source", "@../writer"); // same field name as the linking Data
    desc.setAttribute("label", "@/writer.label");
    // Parsed while the reader is in no node, so the paths cannot be followed yet. Once it is in
    // child, ".." leads to root, where the writer is added later.
    reader->parse(&desc);
    child->addObject(reader);
    EXPECT_TRUE(reader->weight.hasPendingLink());

    auto writer = New<Holder>();
    writer->setName("writer");
    writer->weight.setValue(7.0);
    writer->position.setValue({{1, 2, 3}});
    writer->label.setValue("linked");
    root->addObject(writer);

    // Adding the writer is enough to resolve the links; init is not called.
    EXPECT_FALSE(reader->weight.hasPendingLink());
    EXPECT_EQ(reader->weight.getValue(), 7.0);
    EXPECT_EQ(reader->position.getValue(), writer->position.getValue());
    EXPECT_EQ(reader->label.getValue(), "linked");
    EXPECT_EQ(reader->weight.getParent(), &writer->weight);

    // Node Data are targets too; a bare object name also finds objects of enclosing nodes.
    auto h = New<Holder>();
    // Reading a link succeeds although h is in no node yet; its parent is found once h has joined
    // child.
    EXPECT_TRUE(h->weight.read("@writer.weight"));
    child->addObject(h);
    EXPECT_EQ(h->weight.getParent(), &writer->weight);
}

TEST(SofaData, UnresolvedLinkIsReportedAtInit)
{
    helper::logging::RecordingMessageHandler rec;
    auto root = simulation::Node::create("root");
    auto h = New<Holder>();
    h->weight.read("@missing.weight");
    root->addObject(h);
    root->init();
    EXPECT_EQ(rec.count(Message::Warning, "Link not resolved: @missing.weight"), 1u);
    // The failed link leaves the default in place.
    EXPECT_EQ(h->weight.getValue(), 1.0);
}

TEST(SofaData, VectorDataCreatesNumberedFields)
{
    auto h = New<Holder>();
    helper::vectorData<double> inputs(h.get(), "input", "an input", 2.0);
    inputs.resize(3);
    // Field names count from 1 and indices from 0, so input3 is inputs[2].
    ASSERT_NE(h->findData("input3"), nullptr);
    EXPECT_EQ(inputs[2]->getValue(), 2.0);
    EXPECT_FALSE(inputs[0]->isSet());
    inputs.resize(1);
    // Shrinking also withdraws the dropped fields from their owner.
    EXPECT_EQ(h->findData("input2"), nullptr);
}

TEST(SofaData, ComponentStreamsAndMessages)
{
    helper::logging::RecordingMessageHandler rec;
    auto h = New<Holder>();
    h->sout << "hidden" << h->sendl;
    h->serr << "broken " << 3 << h->sendl;
    msg_info(h.get()) << "also hidden";
    msg_warning("Sender") << "careful";
    // Neither sout nor msg_info gets through while printLog is off; serr and warnings do.
    EXPECT_EQ(rec.count(Message::Info), 0u);
    EXPECT_EQ(rec.count(Message::Error, "broken 3"), 1u);
    EXPECT_EQ(rec.count(Message::Warning, "careful"), 1u);
    h->f_printLog.setValue(true);
    h->sout << "shown" << std::endl;
    EXPECT_EQ(rec.count(Message::Info, "shown"), 1u);
    EXPECT_EQ(rec.messages().back().sender(), "Holder");
}
