/*
 * Tests the ontology queries on SQLite files: a consistent and an inconsistent fixture, the
 * shipped ontology, and damaged or foreign files made on the fly. init selects one database for
 * the whole process, worker threads included, so each test opens the one it needs before its first
 * query. Two kinds of answer are pinned down: yes-or-no questions about an unknown name give
 * false, while queries that need an entity throw. Lists are compared in order, not just in
 * content.
 */
#include "ontobase/ontobase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>

#include "TestHelpers.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Names = std::vector<std::string>;
using morva::test::thrownMessage;
using testing::HasSubstr;
using testing::StartsWith;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Root of the fixture folders; the macro has to come from the build. init is given a folder and
// looks for ontobase.sqlite inside it.
const std::string kFixtures = ONTOBASE_FIXTURES;

// Runs SQL statements on a new SQLite file.
void makeDatabase(const QString& path, const QStringList& statements)
{
    {
        // The inner block ends the lifetime of the connection handle and the query before
        // removeDatabase runs; Qt complains about a connection that is still in use. The named
        // connection keeps this writer apart from the default one.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-writer");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& sql : statements)
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture-writer");
}

// A copy of the consistent fixture, optionally with one 4 KiB page overwritten with zeros, or cut short
// after a number of pages.
void copyFixture(const QString& path, int zeroedPage = -1, int keptPages = -1)
{
    // Works on the bytes in memory, so the fixture itself is never changed. A negative argument
    // switches the corresponding damage off.
    QFile source(QString::fromStdString(kFixtures + "/consistent/ontobase.sqlite"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray content = source.readAll();
    if (zeroedPage >= 0) {
        // Pages count from zero, so page 11 covers bytes 45056 to 49151. The check makes sure that
        // the page lies inside the file, as replace would otherwise change its length.
        ASSERT_LT((zeroedPage + 1) * 4096, content.size());
        content.replace(zeroedPage * 4096, 4096, QByteArray(4096, '\0'));
    }
    if (keptPages >= 0) {
        // Keeping 12 pages means 49152 bytes. The check demands that something really is cut off.
        ASSERT_LT(keptPages * 4096, content.size());
        content.truncate(keptPages * 4096);
    }
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
}

// Opens the database again for each test, because any test before it may have switched the process
// to another file.
class ConsistentOntology : public testing::Test
{
protected:
    void SetUp() override { ontobase::init(kFixtures + "/consistent"); }
};

// Counterpart with deliberate faults: duplicate names, a synonym with two entities, an entity with
// two parents and a part-of cycle.
class InconsistentOntology : public testing::Test
{
protected:
    void SetUp() override { ontobase::init(kFixtures + "/inconsistent"); }
};

} // namespace

// ---------------------------------------------------------------- init

TEST(OntobaseInit, FailsClearlyOnMissingUnreadableOrForeignFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string path = root + "/ontobase.sqlite";

    // The directory exists but holds no database yet; the message gives the full path that was
    // tried.
    EXPECT_EQ(thrownMessage([&] { ontobase::init(root); }), "Ontobase: database not found - " + path);

    QFile garbage(QString::fromStdString(path));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is a text file, not a database\n");
    garbage.close();
    // The middle of this message is the driver's text, so only the prefix, the key phrase and the
    // path are checked.
    const std::string notDatabase = thrownMessage([&] { ontobase::init(root); });
    EXPECT_EQ(notDatabase.rfind("Ontobase: ", 0), 0u) << notDatabase;
    EXPECT_NE(notDatabase.find("not a database"), std::string::npos) << notDatabase;
    EXPECT_NE(notDatabase.find(path), std::string::npos) << notDatabase;

    // An empty file is a valid, empty SQLite database, but not an ontology.
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.close();
    // SQLite opens a file of zero bytes without an error, so the refusal has to come from the
    // check for tables.
    EXPECT_EQ(thrownMessage([&] { ontobase::init(root); }),
              "Ontobase: not an ontology database (tables missing) - " + path);

    // A failed init leaves no database open, not the one opened before.
    ontobase::init(kFixtures + "/consistent");
    ASSERT_TRUE(ontobase::exists("Femur"));
    // root still holds the empty file, so this init fails after a good one.
    EXPECT_THROW(ontobase::init(root), std::runtime_error);
    // With no database open the boolean queries answer false and do not throw, while getEntityId
    // reports an unknown name, even for one that was found a moment ago.
    EXPECT_FALSE(ontobase::exists("Femur"));
    EXPECT_FALSE(ontobase::isBone("Femur"));
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityId("Femur"); }), "ontobase: unknown name Femur");
}

// A file with the right table names is not enough: the columns the queries read and the file's
// integrity are checked too, since either fault would otherwise answer "unknown name" for everything.
TEST(OntobaseInit, ForeignOrDamagedDatabasesAreRefused)
{
    // Builds a schema in which only the columns of entity vary; the other five tables are right in
    // each case. SQLite accepts columns without a type.
    const auto tables = [](const QString& entityColumns) {
        return QStringList{"CREATE TABLE entity (" + entityColumns + ")",
                           "CREATE TABLE subClassOf (entity, subClassOf)",
                           "CREATE TABLE hasSynonym (entity, synonym)",
                           "CREATE TABLE partOf (entity, partOf)",
                           "CREATE TABLE fromBibliography (entity, fromBibliography)",
                           "CREATE TABLE insertOn (entity, insertOn)"};
    };
    // Each case writes one file and gives the start of the expected message, or nullptr where init
    // must accept the file. The page numbers belong to the layout of the present fixture, so a
    // rebuilt fixture may need others.
    const struct
    {
        const char* name;
        std::function<void(const QString&)> make;
        const char* expected;
    } cases[] = {
        {"right tables, a column renamed", [&](const QString& p) { makeDatabase(p, tables("id, label")); },
         "Ontobase: not an ontology database (no such column: name"},
        {"right tables, no description column", [&](const QString& p) { makeDatabase(p, tables("id, name")); },
         "Ontobase: not an ontology database (no such column: description"},
        {"right tables and columns", [&](const QString& p) { makeDatabase(p, tables("id, name, description")); },
         nullptr},
        // An index page lost: the tables still read, but lookups through the index miss rows.
        {"index page zeroed", [](const QString& p) { copyFixture(p, 11); },
         "Ontobase: damaged database (*** in database main ***"},
        {"table page zeroed", [](const QString& p) { copyFixture(p, 2); }, "Ontobase: damaged database ("},
        // An interrupted copy: the pages at the end are missing.
        {"truncated copy", [](const QString& p) { copyFixture(p, -1, 12); }, "Ontobase: damaged database ("},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so no file is left over from the one before.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("ontobase.sqlite");
        c.make(path);
        // An ontology with the right columns but no rows is accepted: init checks structure and
        // integrity, not content.
        if (!c.expected) {
            EXPECT_NO_THROW(ontobase::init(dir.path().toStdString())) << c.name;
            continue;
        }
        const std::string message = thrownMessage([&] { ontobase::init(dir.path().toStdString()); });
        // Only the start is compared, since the rest holds the details of the driver or of the
        // integrity check; the path must still appear somewhere.
        EXPECT_THAT(message, StartsWith(c.expected)) << c.name;
        EXPECT_THAT(message, HasSubstr(path.toStdString())) << c.name;
    }
}

// A statement the database cannot run is an error with the SQL and the driver's text, from every query,
// the boolean tests included: never "no rows", which would read as an unknown name.
TEST(OntobaseQueries, FailingStatementsRaise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ontobase.sqlite");
    // The copy must be intact at first, or init would refuse it and no query would run.
    copyFixture(path);
    ontobase::init(dir.path().toStdString());
    // Replaced behind the library's back after the check: the connection opens on the next statement.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    // Closing flushes the new bytes to disk before the query reads the file.
    file.close();

    const std::string message = thrownMessage([] { ontobase::exists("Femur"); });
    EXPECT_THAT(message, StartsWith("Ontobase: statement "));
    EXPECT_THAT(message, HasSubstr("file is not a database"));
    // The message quotes the SQL with its placeholder, not with the name filled in.
    EXPECT_THAT(message, HasSubstr("SELECT 1 FROM entity WHERE name = :name"));
    EXPECT_THROW(ontobase::isBone("Femur"), std::runtime_error);
    EXPECT_THROW(ontobase::isSynonym("Femur"), std::runtime_error);
    // NoThrow covers names that do not resolve, not a database that fails.
    EXPECT_THROW(ontobase::getReferenceNameNoThrow("Femur"), std::runtime_error);
    // Moves the library off the file that disappears with the temporary directory and leaves a
    // working database open.
    ontobase::init(kFixtures + "/consistent");
}

TEST(OntobaseInit, FolderNamesAreNotInterpreted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Quote, hash, question mark, ampersand and percent sign would change the meaning of a file
    // URI or an SQL string if the path were pasted into one unescaped.
    const QString odd = dir.path() + "/it's a #1 ?mode=rw& 100%";
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(kFixtures + "/consistent/ontobase.sqlite"), odd + "/ontobase.sqlite"));
    ontobase::init(odd.toStdString());
    // A query is needed as proof, since opening a wrong path could create or find another file.
    EXPECT_TRUE(ontobase::isBone("Femur"));
}

TEST(OntobaseInit, EmptyDirectoryMeansTheApplicationDirectory)
{
    ontobase::init("");
    // The shipped ontology, built next to the test programs.
    EXPECT_TRUE(ontobase::isBone("Left_femur"));
    EXPECT_TRUE(ontobase::isLandmark("Center_Sacral_Plate"));
    // Empty_class exists in the consistent fixture only, so its absence shows that the shipped
    // file has replaced that one.
    EXPECT_FALSE(ontobase::exists("Empty_class"));
}

TEST(OntobaseInit, ReinitSwitchesEveryThreadToTheNewFile)
{
    ontobase::init(kFixtures + "/consistent");
    // Asks from a Qt pool thread and waits for the answer. Qt ties a database connection to the
    // thread that made it, so this goes through another connection than the main thread's.
    auto femurInWorker = [] { return QtConcurrent::run([] { return ontobase::exists("Femur"); }).result(); };
    EXPECT_TRUE(femurInWorker());
    ontobase::init(kFixtures + "/inconsistent");
    // The pool may reuse the thread of the first call, whose connection was opened on the old
    // file; it has to notice the second init.
    EXPECT_FALSE(femurInWorker());
    EXPECT_FALSE(ontobase::exists("Femur"));
}

// ---------------------------------------------------------------- names and synonyms

TEST_F(ConsistentOntology, Exists)
{
    // Synonyms, books and classes count as names too. The match is exact and case-sensitive: % and
    // _ are no wildcards, as Fem_r would otherwise find Femur, and a quote does not end the SQL
    // string.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Femur", true},  {"Thigh_bone", true}, {"Book_A", true}, {"Bone", true},
        {"femur", false}, {"Nope", false},      {"", false},      {"Femur' OR '1'='1", false},
        {"%", false},     {"Fem_r", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ontobase::exists(c.first), c.second) << c.first;
}

TEST_F(ConsistentOntology, SynonymsResolveToTheirReference)
{
    // A synonym has no identity of its own here: it gives the id of the entity it stands for.
    EXPECT_EQ(ontobase::getEntityId("Thigh_bone"), ontobase::getEntityId("Femur"));
    EXPECT_EQ(ontobase::getEntityId("Os_femoris"), ontobase::getEntityId("Femur"));
    EXPECT_NE(ontobase::getEntityId("Tibia"), ontobase::getEntityId("Femur"));

    // A name that is no synonym is its own reference, so callers can resolve any known name
    // without testing it first.
    const std::vector<std::pair<std::string, std::string>> references = {
        {"Thigh_bone", "Femur"},         {"Os_femoris", "Femur"}, {"Femur", "Femur"},
        {"Caput_femoris", "Femur_head"}, {"Shin_bone", "Tibia"},  {"Body", "Body"},
    };
    for (const auto& c : references) {
        EXPECT_EQ(ontobase::getReferenceName(c.first), c.second) << c.first;
        EXPECT_EQ(ontobase::getReferenceNameNoThrow(c.first), c.second) << c.first;
    }

    for (const char* name : {"Thigh_bone", "Os_femoris", "Shin_bone", "Caput_femoris"}) {
        EXPECT_TRUE(ontobase::isSynonym(name)) << name;
        // Synonym is a special class: the question is about the name itself. For other classes a
        // synonym answers for its reference, so Thigh_bone is also a Bone.
        EXPECT_TRUE(ontobase::isEntitySubClassOf(name, "Synonym")) << name;
    }
    for (const char* name : {"Femur", "Synonym", "Nope", ""}) {
        EXPECT_FALSE(ontobase::isSynonym(name)) << name;
        EXPECT_FALSE(ontobase::isEntitySubClassOf(name, "Synonym")) << name;
    }
    EXPECT_TRUE(ontobase::isSynonymOf("Thigh_bone", "Femur"));
    // Both names resolve to Femur, and that is enough: the second one need not be the reference
    // name.
    EXPECT_TRUE(ontobase::isSynonymOf("Os_femoris", "Thigh_bone"));
    EXPECT_FALSE(ontobase::isSynonymOf("Femur", "Tibia"));
}

TEST_F(ConsistentOntology, UnknownNamesThrowWhereANameMustResolve)
{
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityId("Nope"); }), "ontobase: unknown name Nope");
    EXPECT_EQ(thrownMessage([] { ontobase::getReferenceName("Nope"); }), "ontobase: unknown name Nope");
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityDescription("Nope"); }), "ontobase: unknown name Nope");
    EXPECT_EQ(thrownMessage([] { ontobase::getPartOfList("Nope"); }), "ontobase: unknown name Nope");
    // The second name must resolve as well, although the function returns a bool.
    EXPECT_EQ(thrownMessage([] { ontobase::isSynonymOf("Femur", "Nope"); }), "ontobase: unknown name Nope");
    // The empty string stands for "not found", so callers must test for it.
    EXPECT_EQ(ontobase::getReferenceNameNoThrow("Nope"), "");
}

TEST_F(ConsistentOntology, SynonymLists)
{
    struct Case
    {
        std::string name;
        bool synonymsOnly;
        Names expected;
    };
    // The reference comes first and its synonyms follow, whichever of the names was asked for.
    // With synonymsOnly the reference is left out, so an entity without synonyms gives an empty
    // list.
    const std::vector<Case> cases = {
        {"Femur", false, {"Femur", "Thigh_bone", "Os_femoris"}},
        {"Thigh_bone", false, {"Femur", "Thigh_bone", "Os_femoris"}},
        {"Thigh_bone", true, {"Thigh_bone", "Os_femoris"}},
        {"Knee", false, {"Knee"}},
        {"Knee", true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ontobase::getSynonymList(c.name, c.synonymsOnly), c.expected) << c.name;
}

TEST_F(ConsistentOntology, SynonymFromBibliography)
{
    struct Case
    {
        std::string name, bibliography, expected;
    };
    // Gives the name under which a book knows the entity. The reference name wins when the book
    // has it, then the synonyms are tried, and an empty string means that the book has none of
    // them.
    const std::vector<Case> cases = {
        {"Femur", "Book_A", "Femur"},      // the reference name itself is in the book
        {"Femur", "Book_B", "Os_femoris"}, // only a synonym is
        {"Thigh_bone", "Book_B", "Os_femoris"}, {"Tibia", "Book_A", "Shin_bone"}, {"Tibia", "Book_B", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ontobase::getSynonymFromBibliography(c.name, c.bibliography), c.expected)
            << c.name << " in " << c.bibliography;
}

// ---------------------------------------------------------------- classes

TEST_F(ConsistentOntology, ClassMembership)
{
    struct Case
    {
        std::string name, className;
        bool expected;
    };
    // Membership reaches past the nearest class, so Femur is both a Bone and an Anatomical_entity.
    // Unknown names on either side give false and do not throw, and class names are
    // case-sensitive.
    const std::vector<Case> cases = {
        {"Femur", "Bone", true},
        {"Thigh_bone", "Bone", true}, // a synonym answers for its reference entity
        {"Femur", "Anatomical_entity", true},
        {"Femur", "Landmark", false},
        {"Caput_femoris", "Landmark", true},
        {"Skin_of_thigh", "Skin", true},
        {"Nope", "Bone", false},
        {"Femur", "Nope", false},
        {"Femur", "bone", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ontobase::isEntitySubClassOf(c.name, c.className), c.expected) << c.name << " " << c.className;

    EXPECT_TRUE(ontobase::isBone("Tibia"));
    EXPECT_FALSE(ontobase::isBone("Nope"));
    EXPECT_TRUE(ontobase::isLandmark("Knee_point"));
    EXPECT_TRUE(ontobase::isSkin("Skin_of_thigh"));
    EXPECT_FALSE(ontobase::isSkin("Femur"));
    EXPECT_TRUE(ontobase::isAnatomicalEntity("Quadriceps"));
    // Knee is known, but as a Joint, which is not among the anatomical entities.
    EXPECT_FALSE(ontobase::isAnatomicalEntity("Knee"));
}

TEST_F(ConsistentOntology, ClassLists)
{
    EXPECT_EQ(ontobase::getSubClassOfList("Bone"), (Names{"Skeleton", "Femur", "Tibia"}));
    // A known class without members gives an empty list; only an unknown class throws.
    EXPECT_EQ(ontobase::getSubClassOfList("Empty_class"), Names{});
    EXPECT_EQ(ontobase::getParentClassList("Femur"), (Names{"Bone", "Anatomical_entity"}));
    EXPECT_EQ(ontobase::getParentClassList("Thigh_bone"), (Names{"Bone", "Anatomical_entity"}));

    // The overloads with an output list replace its content. The stale entry would show up if they
    // appended.
    Names list{"stale"};
    ontobase::getAnatomicalEntityList(list);
    EXPECT_EQ(list, (Names{"Skeleton", "Femur", "Tibia", "Skin_of_thigh", "Quadriceps"}));
    ontobase::getJointList(list);
    EXPECT_EQ(list, Names{"Knee"});
    ontobase::getLandmarkList(list);
    // Only reference names are listed: Caput_femoris, a synonym of Femur_head, does not appear.
    EXPECT_EQ(list, (Names{"Femur_head", "Knee_point"}));
    EXPECT_EQ(thrownMessage([&] { ontobase::getSubClassOfList("Nope", list); }), "ontobase: unknown name Nope");
    // The list is emptied even when the call throws, so the landmarks from the previous call
    // cannot be mistaken for a result.
    EXPECT_TRUE(list.empty());
}

// ---------------------------------------------------------------- part-of and insertion

TEST_F(ConsistentOntology, PartOfLists)
{
    struct Case
    {
        std::string what;
        Names actual, expected;
    };
    // The recursive walk passes through wholes of other classes: from Femur_head it crosses Femur
    // and still finds Thigh and Body. getAllParents needs a match at the first step, so it gives
    // nothing for Femur_head and Region, but Thigh and Body when it starts at Femur. The starting
    // entity is not part of its own result.
    const std::vector<Case> cases = {
        {"direct wholes", ontobase::getPartOfList("Femur"), {"Skeleton", "Thigh"}},
        {"direct region", ontobase::getPartOfSubClassList("Femur", "Region", false), {"Thigh"}},
        {"no direct region", ontobase::getPartOfSubClassList("Femur_head", "Region", false), {}},
        {"regions upward, once each though the walk joins at Body",
         ontobase::getPartOfSubClassList("Femur_head", "Region", true),
         {"Thigh", "Body"}},
        {"bones upward", ontobase::getPartOfSubClassList("Caput_femoris", "Bone", true), {"Femur", "Skeleton"}},
        {"direct parts", ontobase::getSubPartOfList("Skeleton", "Bone", false), {"Femur", "Tibia"}},
        {"bones downward", ontobase::getSubPartOfList("Body", "Bone", true), {"Skeleton", "Femur", "Tibia"}},
        {"landmarks downward", ontobase::getSubPartOfList("Body", "Landmark", true), {"Femur_head", "Knee_point"}},
        {"nearest wholes of a class", ontobase::getAllParents("Femur_head", "Bone"), {"Femur", "Skeleton"}},
        {"first whole only", ontobase::getAllParents("Femur", "Region"), {"Thigh", "Body"}},
        {"no whole of the class", ontobase::getAllParents("Femur_head", "Region"), {}},
        {"bones of a landmark", ontobase::getLandmarkBoneList("Caput_femoris"), {"Femur", "Skeleton"}},
        {"bones of a bone", ontobase::getLandmarkBoneList("Tibia"), {"Skeleton"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(ConsistentOntology, IsEntityPartOf)
{
    struct Case
    {
        std::string name, whole;
        bool recursive, expected;
    };
    // Without recursion only the direct whole counts, so Femur_head is in Body only when the walk
    // may go through Femur and Thigh. The relation has a direction: Body is not part of Femur.
    const std::vector<Case> cases = {
        {"Femur", "Thigh", false, true},      {"Thigh_bone", "Thigh", false, true},
        {"Femur_head", "Body", false, false}, {"Femur_head", "Body", true, true},
        {"Femur_head", "Femur", true, true},  {"Body", "Femur", true, false},
        {"Knee_point", "Thigh", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ontobase::isEntityPartOf(c.name, c.whole, c.recursive), c.expected)
            << c.name << " in " << c.whole << (c.recursive ? " (recursive)" : "");
}

TEST_F(ConsistentOntology, InsertOnList)
{
    // Quadriceps inserts on Tibia (a bone), on Femur_head (a landmark of the femur) and on Body.
    const std::vector<Names> expected = {{"Tibia", "Skeleton"}, {"Femur", "Skeleton"}, {}};
    // One inner list per insertion. A bone is listed itself and followed by its wholes; a landmark
    // is replaced by the bones it belongs to. Body leads to no bone, yet its empty list stays, so
    // the results still line up with the insertions.
    EXPECT_EQ(ontobase::getInsertOnList("Quadriceps", "Bone"), expected);
    // Without any insertion the outer list is empty, unlike the empty inner list for Body.
    EXPECT_TRUE(ontobase::getInsertOnList("Femur", "Bone").empty());
}

// ---------------------------------------------------------------- bibliographies and descriptions

TEST_F(ConsistentOntology, Bibliographies)
{
    // Book_A knows Femur by that name and Book_B knows it as Os_femoris; the list merges both.
    EXPECT_EQ(ontobase::getEntityBibliographyList("Femur"), (Names{"Book_A", "Book_B"}));
    EXPECT_EQ(ontobase::getEntityBibliographyList("Knee"), Names{"Book_B"}); // first row of a name only
    // Tibia itself is in no book; the entry comes from its synonym Shin_bone.
    EXPECT_EQ(ontobase::getEntityBibliographyList("Tibia"), Names{"Book_A"});
    EXPECT_EQ(ontobase::getEntityBibliographyList("Body"), Names{});

    EXPECT_TRUE(ontobase::isEntityFromBibliography("Femur", "Book_A"));
    // This test looks at the given name alone and not at its synonyms, so it says no although the
    // list above holds Book_B.
    EXPECT_FALSE(ontobase::isEntityFromBibliography("Femur", "Book_B"));
    // The test reads each row of the name, so it finds Book_A, which the list for Knee leaves out.
    EXPECT_TRUE(ontobase::isEntityFromBibliography("Knee", "Book_A"));

    // Members appear under the name the book uses, so Tibia is returned as Shin_bone. Members the
    // book does not know are skipped.
    EXPECT_EQ(ontobase::getSubClassOfFromBibliographyList("Bone", "Book_A"), (Names{"Femur", "Shin_bone"}));
    EXPECT_EQ(ontobase::getSubClassOfFromBibliographyList("Bone", "Book_B"), Names{"Os_femoris"});
    EXPECT_EQ(ontobase::getSubClassOfFromBibliographyList("Joint", "Book_B"), Names{"Knee"});
}

TEST_F(ConsistentOntology, Descriptions)
{
    EXPECT_EQ(ontobase::getEntityDescription("Femur"), "Thigh bone");
    EXPECT_EQ(ontobase::getEntityDescription("Thigh_bone"), "Thigh bone");
    // Null and empty text look the same to the caller, and neither is an error.
    EXPECT_EQ(ontobase::getEntityDescription("Tibia"), ""); // null
    EXPECT_EQ(ontobase::getEntityDescription("Knee"), "");  // empty text
}

// ---------------------------------------------------------------- search

TEST_F(ConsistentOntology, Search)
{
    struct Case
    {
        std::string text, className;
        bool withSynonyms;
        Names expected;
    };
    // The text may stand anywhere in the name, in either case, and an empty text matches each
    // member. % and _ are taken literally: _ finds the two names that contain an underscore, and %
    // finds none. With synonyms, "bone" finds Femur through Thigh_bone and Tibia through
    // Shin_bone, but not Skeleton.
    const std::vector<Case> cases = {
        {"fem", "Bone", false, {"Femur"}},
        {"FEM", "Bone", false, {"Femur"}},
        {"", "Bone", false, {"Skeleton", "Femur", "Tibia"}},
        {"shin", "Bone", false, {}},
        {"SHIN", "Bone", true, {"Tibia"}}, // found through its synonym, returned by its own name
        {"bone", "Bone", true, {"Femur", "Tibia"}},
        {"caput", "Landmark", true, {"Femur_head"}},
        {"_", "Landmark", false, {"Femur_head", "Knee_point"}},
        {"%", "Bone", true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ontobase::search(c.text, c.className, c.withSynonyms), c.expected)
            << '"' << c.text << "\" in " << c.className;

    CaptureStderr();
    EXPECT_TRUE(ontobase::search("x", "Empty_class", true).empty());
    // An empty class is reported on stderr and gives an empty result, while an unknown class
    // throws.
    EXPECT_EQ(GetCapturedStderr(), "No elements in class Empty_class\n");
    EXPECT_EQ(thrownMessage([] { ontobase::search("x", "Nope", true); }), "ontobase: unknown name Nope");
}

// ---------------------------------------------------------------- consistency checks

TEST_F(ConsistentOntology, ChecksPassSilently)
{
    // Capturing starts before the first check, because a check could write a report and still
    // return true.
    CaptureStderr();
    EXPECT_TRUE(ontobase::checkBibliography());
    EXPECT_TRUE(ontobase::checkSynonym());
    EXPECT_TRUE(ontobase::checkSynonymUnicity());
    EXPECT_TRUE(ontobase::checkTreePartOf());
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(ShippedOntology, IsConsistent)
{
    ontobase::init("");
    CaptureStderr();
    EXPECT_TRUE(ontobase::checkBibliography());
    EXPECT_TRUE(ontobase::checkSynonym());
    EXPECT_TRUE(ontobase::checkSynonymUnicity());
    EXPECT_TRUE(ontobase::checkTreePartOf());
    EXPECT_EQ(GetCapturedStderr(), "");
    // The checks above could also pass on a database with nothing in it, so each main class must
    // have members.
    for (const char* cls :
         {"Anatomical_entity", "Bone", "Landmark", "Skin", "Joint", "Synonym", "Bibliography", "Region"})
        EXPECT_FALSE(ontobase::getSubClassOfList(cls).empty()) << cls;
    // The bones come from the nearest whole outwards, ending with Skeleton.
    EXPECT_EQ(ontobase::getLandmarkBoneList("Center_lower_plate_of_T10"),
              (Names{"T10", "Thoracic_spine", "Vertebral_column", "Skeleton"}));
    // LandmarkCont relies on this kind of entry when landmarks are stored under a synonym.
    EXPECT_EQ(ontobase::getReferenceName("Left_anterior_superior_iliac_spine"), "LASIS");
}

TEST_F(InconsistentOntology, ChecksReportEachFault)
{
    struct Case
    {
        const char* check;
        // A plain function pointer is enough, since the checks take no arguments and read the open
        // database.
        bool (*run)();
        std::string report;
    };
    // The reports are compared to the last character, trailing blanks before the line break
    // included.
    const std::vector<Case> cases = {
        {"bibliography", &ontobase::checkBibliography, "The bibliographies are of classes Bone, \n"},
        {"synonym", &ontobase::checkSynonym, "class: Landmark\n"},
        {"unicity", &ontobase::checkSynonymUnicity, "Synonym Alias has 2 matching entities. \n"},
        {"tree", &ontobase::checkTreePartOf,
         "The class Bone doesn't describes a tree. Ex : the entity Bone_a has 2 parents. \n"},
    };
    for (const Case& c : cases) {
        // Captured anew in each pass, so a report holds the output of one check only.
        CaptureStderr();
        const bool consistent = c.run();
        EXPECT_FALSE(consistent) << c.check;
        EXPECT_EQ(GetCapturedStderr(), c.report) << c.check;
    }
}

TEST_F(InconsistentOntology, AmbiguousAndOrphanNamesThrow)
{
    // exists asks only whether there is a row with the name, so an ambiguous name passes here and
    // fails where one entity is needed.
    EXPECT_TRUE(ontobase::exists("Twin"));
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityId("Twin"); }), "ontobase: several entities named Twin");
    EXPECT_EQ(thrownMessage([] { ontobase::getReferenceName("Twin"); }), "ontobase: several entities named Twin");
    // Alias is a single synonym of two entities; it gives the same message as two entities sharing
    // one name.
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityId("Alias"); }), "ontobase: several entities named Alias");
    EXPECT_EQ(thrownMessage([] { ontobase::getReferenceName("Alias"); }), "ontobase: several entities named Alias");
    // The two functions word this failure differently, so callers should not rely on one text for
    // both.
    EXPECT_EQ(thrownMessage([] { ontobase::getEntityId("Lost"); }), "ontobase: internal error looking for Lost");
    EXPECT_EQ(thrownMessage([] { ontobase::getReferenceName("Lost"); }), "ontobase: unknown name Lost");
    // Empty also for an ambiguous name, so the result does not tell ambiguous from unknown.
    EXPECT_EQ(ontobase::getReferenceNameNoThrow("Twin"), "");
}

TEST_F(InconsistentOntology, WalksEndOnAPartOfCycle)
{
    // Ring_point -> Ring_a -> Ring_b -> Ring_c -> Ring_a
    EXPECT_EQ(ontobase::getPartOfSubClassList("Ring_point", "Region", true), (Names{"Ring_a", "Ring_b", "Ring_c"}));
    // Going down, the walk comes round the cycle to Ring_a again and must stop there. Only
    // Ring_point is a landmark, so it alone is listed.
    EXPECT_EQ(ontobase::getSubPartOfList("Ring_a", "Landmark", true), Names{"Ring_point"});
    EXPECT_EQ(ontobase::getAllParents("Ring_point", "Region"), (Names{"Ring_a", "Ring_b", "Ring_c"}));
    EXPECT_EQ(ontobase::getLandmarkBoneList("Ring_point"), (Names{"Ring_a", "Ring_b", "Ring_c"}));
    // The dangerous case for a cycle: the target is never met, so only remembering visited
    // entities, or a similar limit, ends the search.
    EXPECT_FALSE(ontobase::isEntityPartOf("Ring_point", "Bone_a", true));
    // Found in two steps, Ring_c to Ring_a to Ring_b, before the cycle closes.
    EXPECT_TRUE(ontobase::isEntityPartOf("Ring_c", "Ring_b", true));
}

// ---------------------------------------------------------------- threads

TEST_F(ConsistentOntology, QueriesFromWorkerThreads)
{
    // Each of the three comparisons adds 1 when right, so 50 rounds give 150, and a wrong answer
    // lowers the sum. An exception would not be counted but would leave the function.
    auto work = [] {
        int good = 0;
        for (int i = 0; i < 50; ++i) {
            good += ontobase::getReferenceName("Thigh_bone") == "Femur";
            good += ontobase::getPartOfSubClassList("Femur_head", "Region", true) == Names{"Thigh", "Body"};
            good += ontobase::isBone("Tibia");
        }
        return good;
    };
    // Qt pool threads and plain threads run at the same time as the main thread.
    QFuture<int> pooled[3] = {QtConcurrent::run(work), QtConcurrent::run(work), QtConcurrent::run(work)};
    int plain = 0;
    // Writes to plain from the other thread, so the value may be read only after join.
    std::thread thread([&] { plain = work(); });
    // Runs between start and join so that the main thread queries while the others are at work.
    const int here = work();
    thread.join();
    EXPECT_EQ(here, 150);
    EXPECT_EQ(plain, 150);
    // result() waits for the pool thread to finish, so no separate wait is needed.
    for (auto& f : pooled)
        EXPECT_EQ(f.result(), 150);
}
