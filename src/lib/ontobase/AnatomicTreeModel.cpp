/*
 * Turns a flat list of ontology names into a tree of parts under their wholes, with one text
 * column for each role after the name. Each way of setting the list ends in setDataList, which
 * stores it and calls rebuild; rebuild looks up the nearest listed whole of each name, asks
 * getDataRole for the cells and swaps in a new TreeModel. Ontology errors are caught and logged
 * per name, class or cell, so a failing entry loses its place or text but the tree is still built.
 */
#include "ontobase/AnatomicTreeModel.h"

#include "ontobase/ontobase.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace ontobase {

namespace {

// Indexed by the role's enum value, so the entries have to stay in enum order; the empty one holds
// the place of a role without a name.
const char* const kRoleNames[] = {"Name", "Synonyms", "Class", "PartOf", "", "Bibliography"};

bool contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

AnatomicTreeModel::AnatomicTreeModel() : AnatomicTreeModel(std::vector<std::string>())
{
}

// The order of both lists matters: firstParentInList returns the first listed whole it meets going
// through classes_, and roles_ must begin with Name, because rebuild takes its front as the root
// key and fills the columns from index 1.
AnatomicTreeModel::AnatomicTreeModel(const std::vector<std::string>& dataList)
    : QObject(nullptr), classes_{"Region", "Bone", "Joint", "Landmark", "Bibliography"},
      roles_{Roles::Name, Roles::Synonyms, Roles::Class, Roles::PartOf, Roles::Unnamed, Roles::Bibliography}
{
    setDataList(dataList);
}

AnatomicTreeModel::~AnatomicTreeModel() = default;

AnatomicTreeModel::Roles::Role AnatomicTreeModel::roleOfName(const QString& name)
{
    // Unnamed is left out, so an empty text gives Other and its column stays blank.
    for (int r : {Roles::Name, Roles::Synonyms, Roles::Class, Roles::PartOf, Roles::Bibliography})
        if (name == QLatin1String(kRoleNames[r]))
            return static_cast<Roles::Role>(r);
    return Roles::Other;
}

QString AnatomicTreeModel::nameOfRole(int role)
{
    switch (role) {
    case Roles::Name:
    case Roles::Synonyms:
    case Roles::Class:
    case Roles::PartOf:
    case Roles::Bibliography:
        return QString::fromLatin1(kRoleNames[role]);
    default:
        return QString();
    }
}

QVariantList AnatomicTreeModel::roles() const
{
    QVariantList names;
    for (Roles::Role r : roles_)
        names.append(nameOfRole(r));
    return names;
}

QVariantList AnatomicTreeModel::qdataList() const
{
    QVariantList list;
    for (const std::string& n : dataList_)
        list.append(QString::fromStdString(n));
    return list;
}

void AnatomicTreeModel::setQdataList(const QVariantList& list)
{
    std::vector<std::string> names;
    names.reserve(list.size());
    for (const QVariant& v : list)
        names.push_back(v.toString().toStdString());
    setDataList(names);
}

void AnatomicTreeModel::setDataList(const std::vector<std::string>& list)
{
    dataList_ = list;
    // Sent while model_ still holds the tree of the old list; code that needs the new tree has to
    // wait for modelChanged.
    Q_EMIT listChanged();
    rebuild();
}

void AnatomicTreeModel::dataListFromClasses(const QStringList& classes)
{
    std::vector<std::string> names;
    for (const QString& c : classes) {
        const std::string cls = c.toStdString();
        try {
            if (!ontobase::exists(cls))
                continue;
            for (std::string& n : ontobase::getSubClassOfList(cls))
                names.push_back(std::move(n));
        } catch (const std::exception& e) {
            qWarning() << "AnatomicTreeModel: members of" << c << ":" << e.what();
        }
    }
    setDataList(names);
}

void AnatomicTreeModel::rebuild()
{
    TreeModel::ChildrenMap children;
    TreeModel::DataMap data;
    if (!dataList_.empty()) {
        const std::unordered_set<std::string> listed(dataList_.begin(), dataList_.end());
        const QVariant rootKey = nameOfRole(roles_.front());
        for (const std::string& name : dataList_) {
            // Stays empty when no listed whole is found or the lookup throws; the name then hangs
            // directly under the root.
            std::string parent;
            try {
                std::unordered_set<std::string> visited{name};
                parent = firstParentInList(name, listed, visited);
            } catch (const std::exception& e) {
                qWarning() << "AnatomicTreeModel: parent of" << QString::fromStdString(name) << ":" << e.what();
            }
            const QVariant key = QString::fromStdString(name);
            children[parent.empty() ? rootKey : QVariant(QString::fromStdString(parent))].append(key);
            QList<QVariant> values;
            // Starts at 1 since the name is already the row's key; the values follow the order of
            // the remaining header titles.
            for (int i = 1; i < roles_.size(); ++i)
                values.append(getDataRole(nameOfRole(roles_.at(i)), QString::fromStdString(name)));
            data[key] = values;
        }
    }
    QList<QVariant> header;
    for (const QVariant& r : roles())
        header.append(r);
    // The old model is released only after modelChanged, and by deleteLater, so code still holding
    // it while the signal is handled does not meet a deleted object.
    TreeModel* previous = model_;
    model_ = new TreeModel(children, data, header, this);
    Q_EMIT modelChanged();
    if (previous)
        previous->deleteLater();
}

// The nearest whole of the name that is listed, looking through unlisted wholes; a whole
// already visited (part-of data with a cycle) ends that path.
std::string AnatomicTreeModel::firstParentInList(const std::string& name, const std::unordered_set<std::string>& listed,
                                                 std::unordered_set<std::string>& visited) const
{
    if (!ontobase::exists(name))
        return std::string();
    std::vector<std::string> wholes;
    for (const std::string& cls : classes_) {
        if (!ontobase::exists(cls))
            continue;
        for (std::string& w : ontobase::getPartOfSubClassList(name, cls, false)) {
            if (listed.count(w))
                return w;
            wholes.push_back(std::move(w));
        }
    }
    // No listed whole: the answer is that of the first whole, even when it is empty.
    if (wholes.empty() || !visited.insert(wholes.front()).second)
        return std::string();
    // Only the first whole is followed. With A part of B, B part of C, and just A and C listed,
    // the call for A collects B, calls itself for B, meets C and returns it, so A lands under C.
    return firstParentInList(wholes.front(), listed, visited);
}

std::vector<std::string> AnatomicTreeModel::wholesInClasses(const std::string& element) const
{
    // When several parent classes are in classes_, the last one wins, as each match overwrites the
    // one before.
    std::string matching;
    for (const std::string& c : ontobase::getParentClassList(element))
        if (contains(classes_, c))
            matching = c;
    std::vector<std::string> wholes;
    if (matching.empty() || !ontobase::exists(matching))
        return wholes;
    // The element's own class, then regions, then the other classes. A region's own class is
    // "Region" itself, so its region wholes come twice and, the first entry being dropped from
    // the column, each of them is still shown.
    std::vector<std::string> order{matching, "Region"};
    // For an element of class Bone the order becomes Bone, Region, Joint, Landmark, Bibliography.
    for (const std::string& c : classes_)
        if (c != matching && c != "Region")
            order.push_back(c);
    for (const std::string& c : order) {
        if (!ontobase::exists(c))
            continue;
        for (std::string& w : ontobase::getPartOfSubClassList(element, c, false))
            wholes.push_back(std::move(w));
    }
    return wholes;
}

std::vector<std::string> AnatomicTreeModel::rowValues(Roles::Role role, const std::string& element) const
{
    // Answered before the ontology is asked, so a name it does not know still has its own text.
    if (role == Roles::Name)
        return {element};
    if (!ontobase::exists(element))
        return {};
    switch (role) {
    case Roles::Synonyms:
        return ontobase::getSynonymList(element, false);
    case Roles::Class:
        return ontobase::getParentClassList(element);
    case Roles::PartOf:
        return wholesInClasses(element);
    case Roles::Bibliography:
        return ontobase::getEntityBibliographyList(element);
    default:
        return {};
    }
}

QVariant AnatomicTreeModel::getDataRole(const QVariant& role, const QString& qelement) const
{
    const Roles::Role r = roleOfName(role.toString());
    std::vector<std::string> values;
    try {
        values = rowValues(r, qelement.toStdString());
    } catch (const std::exception& e) {
        qWarning() << "AnatomicTreeModel:" << role.toString() << "of" << qelement << ":" << e.what();
    }
    // The part-of column leaves out the first whole found, its own class being searched first.
    const std::size_t first = r == Roles::PartOf ? 1 : 0;
    // Part-of values A, B, C give "B, C"; with one value or none the loop does not run and the
    // cell is empty.
    QStringList joined;
    for (std::size_t i = first; i < values.size(); ++i)
        joined.append(QString::fromStdString(values[i]));
    return joined.join(QStringLiteral(", "));
}

} // namespace ontobase
