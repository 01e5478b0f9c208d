/*
 * Presents a hierarchy, given as a map from key to child keys and a map from key to values, as a
 * read-only Qt item model. The constructor expands the maps recursively into a tree of items below
 * a hidden root, which holds the header; the first header entry is also the key where the
 * expansion starts. Each index carries a pointer to its item, and an invalid index stands for the
 * root. Values are read by role, the role number being the position in the item's value list. The
 * search and listing methods walk the items directly and return indexes in column 0.
 */
#include "ontobase/TreeModel.h"

#include "ontobase/TreeModelItem.h"
#include "ontobase/ontobase.h"

#include <QDebug>

#include <exception>
#include <functional>

namespace ontobase {

TreeModel::TreeModel(const ChildrenMap& children, const DataMap& data, const QList<QVariant>& header, QObject* parent)
    : QAbstractItemModel(parent), root_(new TreeModelItem(header))
{
    for (int i = 0; i < header.size(); ++i)
        roleNames_.insert(i, header.at(i).toString().toUtf8());
    // Without a header there is no root key, and front() below must not run on an empty list.
    if (header.isEmpty())
        return;
    const QVariant rootKey = header.front();
    QList<QVariant> path{rootKey};
    const auto it = children.find(rootKey);
    if (it != children.end())
        for (const QVariant& child : it->second)
            build(child, root_, children, data, path);
}

TreeModel::~TreeModel()
{
    delete root_;
}

// A key already on the path from the root would repeat the path forever (part-of data with a
// cycle): it is left out. A key equal to the root's cannot be told from the root in the maps:
// it is shown as a row without children.
void TreeModel::build(const QVariant& key, TreeModelItem* parent, const ChildrenMap& children, const DataMap& data,
                      QList<QVariant>& path)
{
    // The root key at the front is skipped, as it has its own case below. With A under the root, B
    // under A and A under B, the second A is dropped. Only the current path counts, so a key with
    // two parents appears under both.
    if (path.mid(1).contains(key))
        return;
    // The key is value 0 and its data follow from 1, matching the header order used for the roles.
    QList<QVariant> values{key};
    const auto d = data.find(key);
    if (d != data.end())
        values += d->second;
    auto* item = new TreeModelItem(values, parent);
    parent->appendChild(item);
    if (key == path.front())
        return;
    const auto c = children.find(key);
    if (c == children.end())
        return;
    path.append(key);
    for (const QVariant& child : c->second)
        build(child, item, children, data, path);
    // Restores the path for the next sibling, which would otherwise be taken for a descendant of
    // this key.
    path.removeLast();
}

TreeModelItem* TreeModel::itemOf(const QModelIndex& index) const
{
    // The pointer is the one createIndex stored, so the index must come from this model.
    return index.isValid() ? static_cast<TreeModelItem*>(index.internalPointer()) : root_;
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    TreeModelItem* child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return QModelIndex();
    TreeModelItem* parentItem = itemOf(index)->parentItem();
    // Rows directly under the root report an invalid parent, since the root itself has no index.
    if (!parentItem || parentItem == root_)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's views expect.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int TreeModel::columnCount(const QModelIndex& parent) const
{
    return itemOf(parent)->columnCount();
}

QVariant TreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !roleNames_.contains(role))
        return QVariant();
    TreeModelItem* item = itemOf(index);
    // An item can hold fewer values than the header: a key without data has just value 0, so role
    // 1 yields an empty variant.
    if (role < 0 || role >= item->columnCount())
        return QVariant();
    return item->data(role);
}

QVariant TreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Role 0 is Qt::DisplayRole; the root's values are the header texts.
    if (orientation == Qt::Horizontal && role == 0)
        return root_->data(section);
    return QVariant();
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index);
}

QHash<int, QByteArray> TreeModel::roleNames() const
{
    return roleNames_;
}

QModelIndex TreeModel::child(const QModelIndex& indexParent, int row) const
{
    // Unlike index(), an invalid parent does not mean the root here.
    if (!indexParent.isValid())
        return QModelIndex();
    TreeModelItem* c = itemOf(indexParent)->child(row);
    return c ? createIndex(row, 0, c) : QModelIndex();
}

int TreeModel::rowInParent(const QModelIndex& index) const
{
    if (!index.isValid())
        return -1;
    const QModelIndex parentIndex = parent(index);
    // For a top-level row the index's own row is the answer.
    if (!parentIndex.isValid())
        return index.row();
    for (int r = rowCount(parentIndex) - 1; r >= 0; --r)
        if (this->index(r, 0, parentIndex) == index)
            return r;
    return -1;
}

void TreeModel::collect(TreeModelItem* item, bool recursive, bool leavesOnly, QVariantList& out) const
{
    for (int r = 0; r < item->childCount(); ++r) {
        TreeModelItem* c = item->child(r);
        // leavesOnly filters what is listed, not where the walk goes. For A with children B and C,
        // and D under C, the full list is A, B, C, D and the leaves are B, D.
        if (!leavesOnly || c->childCount() == 0)
            out.append(QVariant::fromValue(createIndex(r, 0, c)));
        if (recursive)
            collect(c, recursive, leavesOnly, out);
    }
}

QVariantList TreeModel::getChildrenIndexes(const QModelIndex& parent, bool recursive) const
{
    QVariantList out;
    collect(itemOf(parent), recursive, false, out);
    return out;
}

QVariantList TreeModel::getAllIndexes() const
{
    return getChildrenIndexes(QModelIndex(), true);
}

QVariantList TreeModel::getLeafIndexes(const QModelIndex& parent) const
{
    QVariantList out;
    // The parent itself is not listed, so a leaf passed as parent gives an empty list.
    collect(itemOf(parent), true, true, out);
    return out;
}

QVariantList TreeModel::findIndex(const QVariant& data, bool doCompareRefName, int role,
                                  const QModelIndex& parent) const
{
    QVariantList out;
    // Called from QML: an inconsistent ontology must not throw into the engine.
    try {
        auto reference = [](const QVariant& v) {
            const std::string name = v.toString().toStdString();
            // Names unknown to the ontology are compared as they are.
            return ontobase::exists(name) ? QVariant(QString::fromStdString(ontobase::getReferenceName(name))) : v;
        };
        // Converted once here, while each visited value is converted in the walk, so comparing by
        // reference name costs ontology lookups for every item.
        const QVariant wanted = doCompareRefName ? reference(data) : data;
        std::function<void(TreeModelItem*)> walk = [&](TreeModelItem* item) {
            for (int r = 0; r < item->childCount(); ++r) {
                TreeModelItem* c = item->child(r);
                QVariant value = c->data(role);
                if (doCompareRefName)
                    value = reference(value);
                if (value == wanted)
                    out.append(QVariant::fromValue(createIndex(r, 0, c)));
                // Descends below a match too, so matches nested in one another are all found,
                // parents first.
                walk(c);
            }
        };
        walk(itemOf(parent));
    } catch (const std::exception& e) {
        // The matches found before the exception are still returned.
        qWarning() << "TreeModel::findIndex:" << e.what();
    }
    return out;
}

} // namespace ontobase
