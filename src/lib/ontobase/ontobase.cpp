/*
 * Answers questions about anatomical entities with SQL over tables of entities, classes, part-of
 * links, synonyms, insertions and bibliographies. Most lookups first call getEntityId, which
 * replaces a synonym by its reference entity, and then query a relation by that id. Transitive
 * questions are walked in C++, one query per step, with a set of visited names or ids that ends
 * the walk on a cycle. init has to run first: with no open database statements yield no rows, so
 * names look unknown. Where a function takes the first of several rows, the lowest rowid decides.
 */
#include "ontobase/ontobase.h"

#include "ontobase/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <deque>
#include <iostream>
#include <stdexcept>
#include <unordered_set>

namespace ontobase {
namespace {

// The SQL texts spell 'Synonym' out again because Sql accepts only string literals, so a change
// here must be made in those statements too.
const char* const kSynonymClass = "Synonym";

// Being noreturn, this lets callers go on to use front() of a result after the empty check without
// an else branch.
[[noreturn]] void throwUnknown(const std::string& name)
{
    throw std::runtime_error("ontobase: unknown name " + name);
}

[[noreturn]] void throwSeveral(const std::string& name)
{
    throw std::runtime_error("ontobase: several entities named " + name);
}

// Looks the id up as it is, with no step from synonym to reference; an id without a row gives an
// empty string.
std::string nameOfId(unsigned int entityId)
{
    const auto rows = Database::names("SELECT name FROM entity WHERE id = :id", {{":id", id(entityId)}});
    return rows.empty() ? std::string() : rows.front();
}

// Direct parts of any class, for the downward walk.
std::vector<std::string> getSubPartList(const std::string& name)
{
    // In partOf, the entity column holds the part and the partOf column the whole, so fixing the
    // whole lists its parts. getPartOfList is the mirror image, and the synonym step in
    // getEntityId applies to both.
    return Database::names("SELECT e.name FROM partOf p JOIN entity e ON e.id = p.entity "
                           "WHERE p.partOf = :id ORDER BY p.rowid",
                           {{":id", id(getEntityId(name))}});
}

// Breadth-first walk from name over `neighbours`, keeping the names of the class once each.
// Each name is expanded once, so a cycle in the data ends the walk instead of looping.
template <class Neighbours>
std::vector<std::string> walk(const std::string& name, const std::string& className, Neighbours neighbours)
{
    // The start name is queued but not kept. It is therefore never expanded twice, yet it can
    // still appear in the result when a cycle leads back to it: with A part of B and B part of A,
    // walking up from A yields B and then A, if both are in the class.
    std::vector<std::string> result;
    std::unordered_set<std::string> kept;
    std::unordered_set<std::string> queued{name};
    std::deque<std::string> queue{name};
    while (!queue.empty()) {
        const std::string current = std::move(queue.front());
        queue.pop_front();
        // The neighbour functions resolve current through getEntityId, so an ambiguous name met
        // anywhere on the way makes the whole walk throw.
        for (const std::string& next : neighbours(current)) {
            if (queued.insert(next).second)
                queue.push_back(next);
            // The class filters only what is returned, not what is expanded. If a landmark is part
            // of a region and the region part of a bone, a walk for bones passes through the
            // region and still finds the bone.
            if (!kept.count(next) && isEntitySubClassOf(next, className)) {
                kept.insert(next);
                result.push_back(next);
            }
        }
    }
    return result;
}

bool isDirectPartOf(unsigned int partId, unsigned int wholeId)
{
    // The placeholder :partId is named after the partOf column it is compared with, so it takes
    // the id of the whole; the part goes to :entityId.
    return Database::any("SELECT 1 FROM partOf WHERE entity = :entityId AND partOf = :partId",
                         {{":entityId", id(partId)}, {":partId", id(wholeId)}});
}

// Changes only the bytes A to Z. Bytes of multi-byte UTF-8 characters lie outside that range and
// stay intact, so accented capitals keep their case, whatever the locale.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

void init(const std::string& installDir)
{
    if (!QCoreApplication::instance()) {
        // applicationDirPath below needs an application object, so without one there is no default
        // directory to fall back on.
        if (installDir.empty())
            throw std::runtime_error("ontobase: ontobase installation root directory is required");
        // Without an application object Qt knows no application directory to find its plug-ins.
        QCoreApplication::addLibraryPath(QString::fromStdString(installDir));
    }
    const QString dir =
        installDir.empty() ? QCoreApplication::applicationDirPath() : QString::fromStdString(installDir);
    const QString path = QDir(dir).filePath(QStringLiteral("ontobase.sqlite"));
    if (!QFileInfo::exists(path)) {
        Database::close(); // no database rather than the previous one
        throw std::runtime_error("Ontobase: database not found - " + path.toStdString());
    }
    Database::open(path);
}

bool exists(const std::string& name)
{
    // A synonym or an ambiguous name also counts as existing, so true does not promise that
    // getEntityId will succeed.
    return Database::any("SELECT 1 FROM entity WHERE name = :name LIMIT 1", {{":name", text(name)}});
}

unsigned int getEntityId(const std::string& name)
{
    // Fetches all matches instead of the first, so that a duplicated name is noticed and refused
    // rather than resolved arbitrarily.
    const auto found = Database::ids("SELECT id FROM entity WHERE name = :name", {{":name", text(name)}});
    if (found.empty())
        throwUnknown(name);
    if (found.size() > 1)
        throwSeveral(name);
    const unsigned int entityId = found.front();
    // Asks by id whether the entity found is itself a member of Synonym; anything else is its own
    // reference and is returned directly.
    const bool synonym = Database::any("SELECT 1 FROM subClassOf s JOIN entity c ON c.id = s.subClassOf "
                                       "WHERE s.entity = :id AND c.name = 'Synonym'",
                                       {{":id", id(entityId)}});
    if (!synonym)
        return entityId;
    // The entity column is the reference and the synonym column its alias: for a row with entity 3
    // and synonym 7, a name with id 7 resolves to 3. Only one step is taken; the reference is not
    // resolved again.
    const auto references = Database::ids("SELECT entity FROM hasSynonym WHERE synonym = :id", {{":id", id(entityId)}});
    // The name exists but is classed as a synonym of nothing, which is a data error and so gets a
    // message other than "unknown name".
    if (references.empty())
        throw std::runtime_error("ontobase: internal error looking for " + name);
    if (references.size() > 1)
        throwSeveral(name);
    return references.front();
}

std::string getReferenceName(const std::string& name)
{
    std::vector<std::string> rows;
    // isSynonym tests the name without resolving it, so it can be used here to choose the query. A
    // synonym linked to two references gives two rows and ends in throwSeveral.
    if (isSynonym(name))
        rows = Database::names("SELECT r.name FROM entity s JOIN hasSynonym h ON h.synonym = s.id "
                               "JOIN entity r ON r.id = h.entity WHERE s.name = :name",
                               {{":name", text(name)}});
    else
        rows = Database::names("SELECT name FROM entity WHERE name = :name", {{":name", text(name)}});
    if (rows.empty())
        throwUnknown(name);
    if (rows.size() > 1)
        throwSeveral(name);
    return rows.front();
}

std::string getReferenceNameNoThrow(const std::string& name)
{
    try {
        return getReferenceName(name);
    } catch (const DatabaseError&) {
        throw;
    } catch (const std::runtime_error&) {
        return std::string(); // unknown or ambiguous name
    }
}

bool isSynonym(const std::string& name)
{
    // Tests the named entity itself and never its reference, which could hide that the name is a
    // synonym. An absent name matches no row and gives false.
    return Database::any("SELECT 1 FROM entity e JOIN subClassOf s ON s.entity = e.id "
                         "JOIN entity c ON c.id = s.subClassOf "
                         "WHERE e.name = :name AND c.name = 'Synonym'",
                         {{":name", text(name)}});
}

bool isSynonymOf(const std::string& name, const std::string& otherName)
{
    // Compares reference ids, so the test is symmetric. It holds for two synonyms of one reference
    // and for a name with itself; getEntityId throws when either name is unknown.
    return getEntityId(name) == getEntityId(otherName);
}

std::vector<std::string> getSynonymList(const std::string& name, bool synonymsOnly)
{
    // A synonym as input leads to the same list as its reference: the reference name, then the
    // synonyms, including the one passed in.
    std::vector<std::string> result;
    if (!synonymsOnly)
        result.push_back(getReferenceName(name));
    for (std::string& s : Database::names("SELECT e.name FROM hasSynonym h JOIN entity e ON e.id = h.synonym "
                                          "WHERE h.entity = :id ORDER BY h.rowid",
                                          {{":id", id(getEntityId(name))}}))
        result.push_back(std::move(s));
    return result;
}

std::string getSynonymFromBibliography(const std::string& name, const std::string& bibliography)
{
    const unsigned int entityId = getEntityId(name);
    const unsigned int bibliographyId = getEntityId(bibliography);
    // The reference name wins when the bibliography is attached to the reference entity itself.
    // Only otherwise are the synonyms searched, and the first by hasSynonym order is returned, or
    // an empty string when none is attached.
    if (Database::any("SELECT 1 FROM fromBibliography WHERE entity = :id AND fromBibliography = :bibliographyId",
                      {{":id", id(entityId)}, {":bibliographyId", id(bibliographyId)}}))
        return nameOfId(entityId);
    const auto synonyms =
        Database::names("SELECT e.name FROM hasSynonym h JOIN entity e ON e.id = h.synonym "
                        "JOIN fromBibliography f ON f.entity = h.synonym "
                        "WHERE h.entity = :id AND f.fromBibliography = :bibliographyId ORDER BY h.rowid, f.rowid",
                        {{":id", id(entityId)}, {":bibliographyId", id(bibliographyId)}});
    return synonyms.empty() ? std::string() : synonyms.front();
}

bool isEntitySubClassOf(const std::string& name, const std::string& className)
{
    // Checked first because getReferenceName below throws for an absent name, whereas here absence
    // means false. An ambiguous name can still throw.
    if (!exists(name) || !exists(className))
        return false;
    // Must be answered for the name as given: the general query goes through the reference name
    // and would test the reference instead of the synonym.
    if (className == kSynonymClass)
        return isSynonym(name);
    // Only the entity is resolved to its reference. The class is matched by its literal name, so a
    // synonym of a class name gives false here, although getSubClassOfList accepts one.
    return Database::any("SELECT 1 FROM subClassOf s JOIN entity e ON e.id = s.entity "
                         "JOIN entity c ON c.id = s.subClassOf WHERE e.name = :name AND c.name = :className",
                         {{":name", text(getReferenceName(name))}, {":className", text(className)}});
}

bool isAnatomicalEntity(const std::string& name)
{
    return isEntitySubClassOf(name, "Anatomical_entity");
}
bool isBone(const std::string& name)
{
    return isEntitySubClassOf(name, "Bone");
}
bool isLandmark(const std::string& name)
{
    return isEntitySubClassOf(name, "Landmark");
}
bool isSkin(const std::string& name)
{
    return isEntitySubClassOf(name, "Skin");
}

std::vector<std::string> getSubClassOfList(const std::string& className)
{
    // An unknown class throws in getEntityId, while a known class without members gives an empty
    // list.
    return Database::names("SELECT e.name FROM subClassOf s JOIN entity e ON e.id = s.entity "
                           "WHERE s.subClassOf = :classId ORDER BY s.rowid",
                           {{":classId", id(getEntityId(className))}});
}

void getSubClassOfList(const std::string& className, std::vector<std::string>& list)
{
    // If the lookup throws, the assignment never happens, so clearing first is what keeps old
    // content from surviving. className must not refer to an element of list, which is destroyed
    // here.
    list.clear();
    list = getSubClassOfList(className);
}

void getAnatomicalEntityList(std::vector<std::string>& list)
{
    getSubClassOfList("Anatomical_entity", list);
}
void getJointList(std::vector<std::string>& list)
{
    getSubClassOfList("Joint", list);
}
void getLandmarkList(std::vector<std::string>& list)
{
    getSubClassOfList("Landmark", list);
}

std::vector<std::string> getParentClassList(const std::string& name)
{
    // For a synonym these are the classes of its reference entity, because the name is resolved
    // before the query.
    return Database::names("SELECT c.name FROM subClassOf s JOIN entity c ON c.id = s.subClassOf "
                           "WHERE s.entity = :id ORDER BY s.rowid",
                           {{":id", id(getEntityId(name))}});
}

std::vector<std::string> getPartOfList(const std::string& name)
{
    return Database::names("SELECT w.name FROM partOf p JOIN entity w ON w.id = p.partOf "
                           "WHERE p.entity = :id ORDER BY p.rowid",
                           {{":id", id(getEntityId(name))}});
}

std::vector<std::string> getPartOfSubClassList(const std::string& name, const std::string& className, bool recursive)
{
    // The two branches treat an unknown class differently: walk tests with isEntitySubClassOf and
    // finds nothing, while the direct query resolves the class with getEntityId and throws. The
    // direct query also accepts a synonym of the class name.
    if (recursive)
        return walk(name, className, [](const std::string& n) { return getPartOfList(n); });
    return Database::names("SELECT w.name FROM partOf p JOIN subClassOf s ON s.entity = p.partOf "
                           "JOIN entity w ON w.id = p.partOf "
                           "WHERE p.entity = :id AND s.subClassOf = :classId ORDER BY p.rowid, s.rowid",
                           {{":id", id(getEntityId(name))}, {":classId", id(getEntityId(className))}});
}

std::vector<std::string> getSubPartOfList(const std::string& name, const std::string& className, bool recursive)
{
    // Same scheme as getPartOfSubClassList, with the direction reversed in both branches: the
    // given name is now the whole, and the differences in handling the class name apply here too.
    if (recursive)
        return walk(name, className, [](const std::string& n) { return getSubPartList(n); });
    return Database::names("SELECT e.name FROM partOf p JOIN subClassOf s ON s.entity = p.entity "
                           "JOIN entity e ON e.id = p.entity "
                           "WHERE p.partOf = :id AND s.subClassOf = :classId ORDER BY p.rowid, s.rowid",
                           {{":id", id(getEntityId(name))}, {":classId", id(getEntityId(className))}});
}

bool isEntityPartOf(const std::string& name, const std::string& whole, bool recursive)
{
    // Resolved once, before the walk, so an unknown whole throws even when the name has no wholes
    // at all.
    const unsigned int wholeId = getEntityId(whole);
    if (!recursive)
        return isDirectPartOf(getEntityId(name), wholeId);
    std::unordered_set<std::string> queued{name};
    std::deque<std::string> queue{name};
    while (!queue.empty()) {
        const std::string current = std::move(queue.front());
        queue.pop_front();
        // Checks the direct wholes by id before expanding them. With X part of Y and Y part of Z,
        // asking for X in Z fails at X, queues Y and succeeds there. A name is part of itself only
        // if the data has a cycle.
        if (isDirectPartOf(getEntityId(current), wholeId))
            return true;
        // Names are marked when queued, not when taken out, so a whole reached along two paths is
        // queued once and a cycle runs dry.
        for (std::string& next : getPartOfList(current))
            if (queued.insert(next).second)
                queue.push_back(std::move(next));
    }
    return false;
}

std::vector<std::string> getAllParents(const std::string& name, const std::string& className)
{
    std::vector<std::string> result;
    std::unordered_set<std::string> seen{name};
    std::string current = name;
    for (;;) {
        // Only direct wholes count, so the chain ends at the first entity without one in the
        // class, even if a member of the class lies further up through other entities.
        const auto wholes = getPartOfSubClassList(current, className, false);
        // The order of the tests matters: front() is valid only once the list is known not to be
        // empty. The insert then fails on a name already visited, which ends a cycle.
        if (wholes.empty() || !seen.insert(wholes.front()).second)
            return result;
        current = wholes.front();
        result.push_back(current);
    }
}

std::vector<std::string> getLandmarkBoneList(const std::string& name)
{
    std::vector<std::string> result;
    const unsigned int boneClassId = getEntityId("Bone");
    unsigned int current = getEntityId(name);
    // Unlike getAllParents, this remembers ids, so a start given by a synonym and its reference
    // name count as the same entity when a cycle returns to it.
    std::unordered_set<unsigned int> seen{current};
    for (;;) {
        const auto bones =
            Database::names("SELECT w.name FROM partOf p JOIN subClassOf s ON s.entity = p.partOf "
                            "JOIN entity w ON w.id = p.partOf "
                            "WHERE p.entity = :id AND s.subClassOf = :boneClassId ORDER BY p.rowid, s.rowid",
                            {{":id", id(current)}, {":boneClassId", id(boneClassId)}});
        if (bones.empty())
            return result;
        current = getEntityId(bones.front());
        // Tested before the bone is stored, so a cycle ends without listing a bone twice or the
        // starting entity as its own bone.
        if (!seen.insert(current).second)
            return result;
        result.push_back(bones.front());
    }
}

std::vector<std::vector<std::string>> getInsertOnList(const std::string& name, const std::string& className)
{
    std::vector<std::vector<std::string>> result;
    const auto targets = Database::names("SELECT t.name FROM insertOn i JOIN entity t ON t.id = i.insertOn "
                                         "WHERE i.entity = :id ORDER BY i.rowid",
                                         {{":id", id(getEntityId(name))}});
    for (const std::string& t : targets) {
        std::vector<std::string> inner;
        if (isEntitySubClassOf(t, className))
            inner.push_back(t);
        for (std::string& w : getPartOfSubClassList(t, className, true))
            inner.push_back(std::move(w));
        // Stored even when empty, so the outer list keeps one entry per insertion target, in
        // insertOn order.
        result.push_back(std::move(inner));
    }
    return result;
}

std::vector<std::string> getEntityBibliographyList(const std::string& name)
{
    std::vector<std::string> result;
    for (const std::string& n : getSynonymList(name, false)) {
        // Matches by e.name instead of getEntityId, which would turn each synonym back into the
        // reference and read the same bibliography every time.
        const auto bibliographies =
            Database::names("SELECT b.name FROM entity e JOIN fromBibliography f ON f.entity = e.id "
                            "JOIN entity b ON b.id = f.fromBibliography WHERE e.name = :name ORDER BY f.rowid LIMIT 1",
                            {{":name", text(n)}});
        // Names without a bibliography are skipped, so positions do not line up with
        // getSynonymList, and a bibliography shared by two of the names appears twice.
        if (!bibliographies.empty())
            result.push_back(bibliographies.front());
    }
    return result;
}

bool isEntityFromBibliography(const std::string& name, const std::string& bibliography)
{
    // Looks only at the reference entity. A bibliography attached to just one of its synonyms
    // gives false; getSynonymFromBibliography is the lookup that covers synonyms.
    return Database::any("SELECT 1 FROM fromBibliography WHERE entity = :id AND fromBibliography = :bibliographyId",
                         {{":id", id(getEntityId(name))}, {":bibliographyId", id(getEntityId(bibliography))}});
}

std::vector<std::string> getSubClassOfFromBibliographyList(const std::string& className,
                                                           const std::string& bibliography)
{
    std::vector<std::string> result;
    // EXISTS yields each entity once, however many rows link it to the bibliography. Synonyms are
    // returned under their own name, while their class is tested on the reference by
    // isEntitySubClassOf.
    const auto names =
        Database::names("SELECT e.name FROM entity e WHERE EXISTS (SELECT 1 FROM fromBibliography f "
                        "WHERE f.entity = e.id AND f.fromBibliography = :bibliographyId) ORDER BY e.rowid",
                        {{":bibliographyId", id(getEntityId(bibliography))}});
    for (const std::string& n : names)
        if (isEntitySubClassOf(n, className))
            result.push_back(n);
    return result;
}

std::string getEntityDescription(const std::string& name)
{
    const auto rows =
        Database::select("SELECT description FROM entity WHERE id = :id", {{":id", id(getEntityId(name))}});
    // A missing row and a NULL description both become an empty string, so callers cannot tell
    // them apart from an empty description.
    if (rows.empty() || rows.front().front().isNull())
        return std::string();
    return rows.front().front().toString().toStdString();
}

std::vector<std::string> search(const std::string& text, const std::string& className, bool withSynonyms)
{
    std::vector<std::string> result;
    // The parameter text hides the helper of the same name in this function, so binding a value
    // here would need a qualified call.
    const auto members = getSubClassOfList(className);
    if (members.empty()) {
        std::cerr << "No elements in class " << className << "\n";
        return result;
    }
    const std::string key = lowerAscii(text);
    for (const std::string& member : members) {
        // A member that matches by its own name is taken at once, which saves the synonym queries
        // below for that member.
        if (key.empty() || lowerAscii(member).find(key) != std::string::npos) {
            result.push_back(member);
            continue;
        }
        if (!withSynonyms)
            continue;
        // The list starts with the reference name, which matters when the member is itself a
        // synonym; otherwise that entry merely repeats the test above.
        for (const std::string& s : getSynonymList(member, false)) {
            if (lowerAscii(s).find(key) != std::string::npos) {
                // The member's name is returned, not the synonym that matched, and the break keeps
                // a member with several matching synonyms from being added twice.
                result.push_back(member);
                break;
            }
        }
    }
    return result;
}

// The bibliography and synonym checks list every class other than the expected one, and a
// database without bibliographies (or synonyms) is consistent.
bool checkBibliography()
{
    // fromBibliography is both the table and its column, so the subquery lists the entities used
    // as bibliographies. Grouping by name gives one row per class, ordered by its first membership
    // row.
    const auto classes = Database::names("SELECT c.name FROM subClassOf s JOIN entity c ON c.id = s.subClassOf "
                                         "WHERE s.entity IN (SELECT fromBibliography FROM fromBibliography) "
                                         "GROUP BY c.name ORDER BY min(s.rowid)",
                                         {});
    std::vector<std::string> others;
    for (const std::string& c : classes)
        if (c != "Bibliography")
            others.push_back(c);
    if (others.empty())
        return true;
    std::cerr << "The bibliographies are of classes ";
    for (const std::string& c : others)
        std::cerr << c << ", ";
    std::cerr << "\n";
    return false;
}

bool checkSynonym()
{
    const auto classes =
        Database::names("SELECT c.name FROM subClassOf s JOIN entity c ON c.id = s.subClassOf "
                        "WHERE s.entity IN (SELECT synonym FROM hasSynonym) GROUP BY c.name ORDER BY min(s.rowid)",
                        {});
    bool consistent = true;
    for (const std::string& c : classes) {
        if (c == kSynonymClass)
            continue;
        // Carries on after a finding, so one run reports all unexpected classes.
        std::cerr << "class: " << c << std::endl;
        consistent = false;
    }
    return consistent;
}

bool checkSynonymUnicity()
{
    // Counts the hasSynonym rows of each synonym id; more than one is the case in which
    // getEntityId throws for an ambiguous name. Two columns are requested because the default of
    // one would leave row.at(1) out of range.
    const auto rows = Database::select("SELECT e.name, count(*) FROM hasSynonym h JOIN entity e ON e.id = h.synonym "
                                       "GROUP BY h.synonym ORDER BY min(h.rowid)",
                                       {}, 2);
    bool consistent = true;
    for (const QVariantList& row : rows) {
        const int count = row.at(1).toInt();
        if (count > 1) {
            std::cerr << "Synonym " << row.at(0).toString().toStdString() << " has " << count
                      << " matching entities. \n";
            consistent = false;
        }
    }
    return consistent;
}

// Works on ids so that the faults it reports elsewhere (a duplicated name, an orphan
// synonym among the members) cannot make the check itself throw.
bool checkTreePartOf()
{
    const auto classes = Database::select("SELECT c.id, c.name FROM subClassOf s JOIN entity c ON c.id = s.subClassOf "
                                          "WHERE c.name <> 'Anatomical_entity' GROUP BY c.id ORDER BY min(s.rowid)",
                                          {}, 2);
    for (const QVariantList& cls : classes) {
        // Counts, for each member of the class, its part-of links to wholes in the same class. A
        // bone that is part of two bones counts 2 and is reported, while a bone that is part of
        // one bone and one region counts 1 and passes. Cycles are not looked for, so the walks
        // above still need their visited sets.
        const auto offenders = Database::select(
            "SELECT e.name, count(*) FROM subClassOf m JOIN entity e ON e.id = m.entity "
            "JOIN partOf p ON p.entity = m.entity "
            "JOIN subClassOf w ON w.entity = p.partOf AND w.subClassOf = m.subClassOf "
            "WHERE m.subClassOf = :classId GROUP BY m.rowid HAVING count(*) >= 2 ORDER BY m.rowid LIMIT 1",
            {{":classId", cls.at(0)}}, 2);
        if (!offenders.empty()) {
            std::cerr << "The class " << cls.at(1).toString().toStdString()
                      << " doesn't describes a tree. Ex : the entity "
                      << offenders.front().at(0).toString().toStdString() << " has " << offenders.front().at(1).toInt()
                      << " parents. \n";
            // Stops at the first class with an offender, and LIMIT 1 has already reduced that
            // class to a single example.
            return false;
        }
    }
    return true;
}

} // namespace ontobase
