/*
 * Checks the tree model that AnatomicTreeModel builds from a list of entity names, mostly against
 * small fixture ontologies. Apart from the default-constructed case, a test loads an ontology with
 * ontobase::init, gives the tree a list or a set of classes, and reads the result through
 * tree.model(). A new list replaces the model object, so TreeModel references and indexes have to
 * be taken after the last list change. Tree shapes are compared as one line of text from outline,
 * index lists as names in order.
 */
#include "ontobase/AnatomicTreeModel.h"
#include "ontobase/TreeModel.h"
#include "ontobase/ontobase.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QModelIndex>
#include <QPointer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using ontobase::AnatomicTreeModel;
using ontobase::TreeModel;

inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << s.toStdString();
}

// gtest finds PrintTo by argument-dependent lookup, so these overloads stay in the global
// namespace, where the Qt types live; inside the anonymous namespace below they would not be
// picked up.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// The type goes in front because variants of different types can have the same text and would look
// equal in a failure message.
inline void PrintTo(const QVariant& v, std::ostream* os)
{
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}

inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "[" << l.join(", ") << "]";
}

namespace {

const std::string kFixtures = ONTOBASE_FIXTURES;

QStringList names(const TreeModel& m, const QVariantList& indexes)
{
    // Keeps the order of the indexes, so the comparisons also check the order in which the model
    // walks the tree.
    QStringList out;
    for (const QVariant& v : indexes)
        out << m.data(v.value<QModelIndex>(), 0).toString();
    return out;
}

// "Name(child, child(grandchild))" for the subtree below parent.
QString outline(const TreeModel& m, const QModelIndex& parent = QModelIndex())
{
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        // A leaf has no rows, so the call returns an empty string and the parentheses are dropped:
        // Knee stays "Knee", while Femur becomes "Femur(Femur_head)".
        const QString below = outline(m, i);
        parts << m.data(i, 0).toString() + (below.isEmpty() ? QString() : "(" + below + ")");
    }
    return parts.join(", ");
}

QModelIndex find(const TreeModel& m, const QString& name)
{
    // Takes the first match only. An unknown name gives an invalid index, which Qt models read as
    // the root, so check isValid() where that could pass for a real entry.
    const QVariantList found = m.findIndex(name);
    return found.isEmpty() ? QModelIndex() : found.front().value<QModelIndex>();
}

class TreeOnFixture : public testing::Test
{
protected:
    // Runs after the tree member is constructed, so the tree must look the ontology up when used,
    // not when created.
    void SetUp() override { ontobase::init(kFixtures + "/consistent"); }
    AnatomicTreeModel tree;
    // "Nope" adds no row, which keeps the handling of an unknown class name under test wherever
    // this list is used.
    void useClasses() { tree.dataListFromClasses({"Region", "Bone", "Joint", "Landmark", "Nope"}); }
};

} // namespace

TEST(AnatomicTreeModel, DefaultConstructed)
{
    AnatomicTreeModel tree;
    EXPECT_TRUE(tree.qdataList().isEmpty());
    // The position in this list is the role number and the header section, so reordering it shifts
    // the numbers used throughout these tests.
    EXPECT_EQ(tree.roles(), (QVariantList{"Name", "Synonyms", "Class", "PartOf", "", "Bibliography"}));
    ASSERT_NE(tree.model(), nullptr);
    EXPECT_EQ(tree.model()->rowCount(), 0);
    EXPECT_EQ(tree.model()->columnCount(), 6);
    EXPECT_EQ(tree.model()->headerData(5, Qt::Horizontal, 0), QVariant("Bibliography"));
    EXPECT_FALSE(tree.model()->headerData(5, Qt::Vertical, 0).isValid());
    const auto roleNames = tree.model()->roleNames();
    EXPECT_EQ(roleNames.value(3), QByteArray("PartOf"));
    EXPECT_EQ(roleNames.value(4), QByteArray(""));
}

TEST_F(TreeOnFixture, ModelTesterFindsNothingWrong)
{
    useClasses();
    // The tester checks the model as it is constructed, so the tree must be filled first. In Fatal
    // mode a violation ends the process instead of failing one test.
    QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(outline(*tree.model()), "Body(Thigh(Femur(Femur_head), Knee), Skeleton(Tibia(Knee_point)))");

    ontobase::init(""); // and the shipped ontology
    tree.dataListFromClasses({"Region", "Bone", "Joint", "Landmark", "Bibliography"});
    // The first tester is bound to the model it was given, which the new list has replaced, so
    // this tree needs its own.
    QAbstractItemModelTester shipped(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(tree.model()->rowCount(), 4); // Human_body and the three bibliographies
}

TEST_F(TreeOnFixture, ParentPlacement)
{
    struct Case
    {
        QVariantList list;
        QString outline;
    };
    // An entry hangs below its nearest listed whole, whatever the list order; one with no listed
    // whole becomes a top row. Unknown names and duplicates keep their rows.
    const std::vector<Case> cases = {
        {{"Femur", "Thigh"}, "Thigh(Femur)"},
        {{"Femur", "Skeleton"}, "Skeleton(Femur)"},
        {{"Femur", "Skeleton", "Thigh"}, "Skeleton, Thigh(Femur)"}, // regions come first
        {{"Body", "Femur_head"}, "Body(Femur_head)"},               // through Femur, then Thigh
        {{"Skeleton", "Knee_point"}, "Skeleton(Knee_point)"},       // through Tibia
        {{"Knee_point"}, "Knee_point"},
        {{"Nope", "Femur"}, "Nope, Femur"},
        {{"Thigh", "Knee", "Knee"}, "Thigh(Knee, Knee)"},
        {{"Thigh_bone", "Thigh"}, "Thigh(Thigh_bone)"}, // a synonym stands for its entity
        {{}, ""},
    };
    for (const Case& c : cases) {
        tree.setQdataList(c.list);
        EXPECT_EQ(outline(*tree.model()), c.outline) << c.list.size();
        // The list comes back as given, even where the tree reorders it or resolves a synonym.
        EXPECT_EQ(tree.qdataList(), c.list);
    }
}

TEST_F(TreeOnFixture, GetDataRole)
{
    struct Case
    {
        QString role, element, expected;
    };
    // The tree has no list here, so the answers come from the ontology, not from rows. Role names
    // are case-sensitive, and an unknown element is echoed for Name but has no synonyms.
    const std::vector<Case> cases = {
        {"Name", "Femur", "Femur"},
        {"Name", "Nope", "Nope"},
        {"Synonyms", "Femur", "Femur, Thigh_bone, Os_femoris"},
        {"Synonyms", "Thigh_bone", "Femur, Thigh_bone, Os_femoris"},
        {"Synonyms", "Nope", ""},
        {"Class", "Femur", "Bone, Anatomical_entity"},
        {"PartOf", "Femur", "Thigh"}, // Skeleton, its first whole of its own class, is left out
        {"PartOf", "Femur_head", ""}, // a single whole
        {"PartOf", "Thigh", "Body"},  // a region's region wholes are gathered twice, the first left out
        {"PartOf", "Body", ""},
        {"PartOf", "Quadriceps", ""}, // no class of the tree
        {"Bibliography", "Femur", "Book_A, Book_B"},
        {"", "Femur", ""},
        {"Other", "Femur", ""},
        {"synonyms", "Femur", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.getDataRole(c.role, c.element).toString(), c.expected) << c.role << " " << c.element;
}

TEST_F(TreeOnFixture, RowValuesFillTheColumns)
{
    useClasses();
    const TreeModel& m = *tree.model();
    const QModelIndex femur = find(m, "Femur");
    ASSERT_TRUE(femur.isValid());
    EXPECT_EQ(m.data(femur, 0), QVariant("Femur"));
    EXPECT_EQ(m.data(femur, 1), QVariant("Femur, Thigh_bone, Os_femoris"));
    // The second argument is a role, not a column: one index answers for all six values, numbered
    // 0 to 5.
    EXPECT_EQ(m.data(femur, 3), QVariant("Thigh"));
    EXPECT_EQ(m.data(femur, 5), QVariant("Book_A, Book_B"));
    EXPECT_FALSE(m.data(femur, 6).isValid());
    EXPECT_FALSE(m.data(femur, 7).isValid());
    EXPECT_FALSE(m.data(QModelIndex(), 0).isValid());
    EXPECT_EQ(m.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(TreeOnFixture, FindIndex)
{
    useClasses();
    const TreeModel& m = *tree.model();
    struct Case
    {
        QVariant data;
        bool refName;
        int role;
        QStringList expected;
    };
    // The flag resolves a synonym to its entity before searching. The whole value must match:
    // "Femur" does not find Femur_head.
    const std::vector<Case> cases = {
        {"Femur", false, 0, {"Femur"}},
        {"Thigh_bone", false, 0, {}},
        {"Thigh_bone", true, 0, {"Femur"}},
        {"Caput_femoris", true, 0, {"Femur_head"}},
        {"Nope", true, 0, {}},
        {"Bone, Anatomical_entity", false, 2, {"Femur", "Skeleton", "Tibia"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(m, m.findIndex(c.data, c.refName, c.role)), c.expected) << c.data.toString();
    const QModelIndex thigh = find(m, "Thigh");
    EXPECT_EQ(names(m, m.findIndex("Femur", false, 0, thigh)), QStringList{"Femur"});
    // Tibia is in the tree but under Skeleton, outside the subtree searched.
    EXPECT_EQ(names(m, m.findIndex("Tibia", false, 0, thigh)), QStringList{});
}

TEST_F(TreeOnFixture, WalkingOperations)
{
    useClasses();
    const TreeModel& m = *tree.model();
    // Depth first, each parent ahead of its children.
    EXPECT_EQ(names(m, m.getAllIndexes()),
              (QStringList{"Body", "Thigh", "Femur", "Femur_head", "Knee", "Skeleton", "Tibia", "Knee_point"}));
    EXPECT_EQ(m.getChildrenIndexes(), m.getAllIndexes());
    EXPECT_EQ(names(m, m.getChildrenIndexes(find(m, "Thigh"), false)), (QStringList{"Femur", "Knee"}));
    EXPECT_EQ(names(m, m.getLeafIndexes()), (QStringList{"Femur_head", "Knee", "Knee_point"}));
    EXPECT_TRUE(m.getLeafIndexes(find(m, "Knee")).isEmpty());

    const QModelIndex body = m.index(0, 0);
    const QModelIndex knee = find(m, "Knee");
    EXPECT_EQ(m.rowInParent(body), 0);
    EXPECT_EQ(m.rowInParent(QModelIndex()), -1);
    EXPECT_EQ(m.rowInParent(knee), 1);
    // Same row as Knee but column 1: only column 0 has a place in the parent.
    EXPECT_EQ(m.rowInParent(m.index(1, 1, find(m, "Thigh"))), -1);
    EXPECT_EQ(m.child(find(m, "Thigh"), 1), knee);
    EXPECT_FALSE(m.child(find(m, "Thigh"), 2).isValid());
    // An invalid index has no children here, although index(0, 0) does give the first top row.
    EXPECT_FALSE(m.child(QModelIndex(), 0).isValid());
}

TEST_F(TreeOnFixture, SignalOrderAndModelReplacement)
{
    std::vector<std::string> events;
    TreeModel* before = tree.model();
    QObject::connect(&tree, &AnatomicTreeModel::listChanged,
                     [&] { events.push_back(tree.model() == before ? "list (old model)" : "list (new model)"); });
    QObject::connect(&tree, &AnatomicTreeModel::modelChanged, [&] {
        events.push_back(tree.model() != before ? "model (new model)" : "model (old model)");
        // Moves the reference on, so the next round compares with the model just installed.
        before = tree.model();
    });
    useClasses();
    useClasses(); // unchanged list: rebuilt and signalled all the same
    tree.setQdataList({"Femur"});
    EXPECT_EQ(events, (std::vector<std::string>{"list (old model)", "model (new model)", "list (old model)",
                                                "model (new model)", "list (old model)", "model (new model)"}));
}

// A view may still hold the replaced model while the change is signalled: it goes only when control is
// back in the event loop.
TEST_F(TreeOnFixture, ReplacedModelLivesUntilTheEventLoop)
{
    const QPointer<TreeModel> before = tree.model();
    // Qualified because QAbstractItemModel::parent(index) hides the QObject one.
    EXPECT_EQ(before->QObject::parent(), &tree);
    tree.setQdataList({"Femur"});
    ASSERT_FALSE(before.isNull());
    EXPECT_NE(tree.model(), before.data());
    // Delivers the pending deleteLater() calls, as a return to the event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    EXPECT_FALSE(QPointer<TreeModel>(tree.model()).isNull());
}

TEST(AnatomicTreeModel, InconsistentOntologyNeverThrows)
{
    ontobase::init(kFixtures + "/inconsistent");
    AnatomicTreeModel tree;
    // Ambiguous and orphan names, and a part-of cycle among the regions.
    EXPECT_NO_THROW(tree.setQdataList({"Twin", "Alias", "Lost", "Ring_a", "Ring_b", "Ring_c", "Ring_point"}));
    // The Ring entries are absent from the outline, which only reaches rows connected to the root.
    EXPECT_EQ(outline(*tree.model()), "Twin, Alias, Lost");
    EXPECT_EQ(tree.getDataRole("Synonyms", "Alias"), QVariant(""));
    EXPECT_NO_THROW(tree.model()->findIndex("Twin", true));
    EXPECT_NO_THROW(tree.dataListFromClasses({"Region", "Synonym"}));
}
