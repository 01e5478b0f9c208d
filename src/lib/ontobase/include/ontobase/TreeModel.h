#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QVariant>

#include <map>

namespace ontobase {

class TreeModelItem;

// A read-only tree whose columns double as roles (role i is column i, named after header
// column i), with operations QML uses to walk, search and scroll it. Never changes after
// construction.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    struct KeyLess
    {
        bool operator()(const QVariant& a, const QVariant& b) const { return a.toString() < b.toString(); }
    };
    // Key to the keys of its children, in order; key to its column values after the key.
    using ChildrenMap = std::map<QVariant, QList<QVariant>, KeyLess>;
    using DataMap = std::map<QVariant, QList<QVariant>, KeyLess>;

    // The root holds the header; its key is header column 0. Keys that no chain of the
    // children map links to the root are left out.
    TreeModel(const ChildrenMap& children, const DataMap& data, const QList<QVariant>& header,
              QObject* parent = nullptr);
    ~TreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QModelIndex child(const QModelIndex& indexParent, int row) const;
    Q_INVOKABLE int rowInParent(const QModelIndex& index) const;
    // Column-0 indexes below parent, depth first, a node before its descendants.
    Q_INVOKABLE QVariantList getChildrenIndexes(const QModelIndex& parent = QModelIndex(), bool recursive = true) const;
    Q_INVOKABLE QVariantList getAllIndexes() const;
    Q_INVOKABLE QVariantList getLeafIndexes(const QModelIndex& parent = QModelIndex()) const;
    // Indexes whose value of role equals data, depth first; with doCompareRefName, names
    // known to the ontology compare by their reference name.
    Q_INVOKABLE QVariantList findIndex(const QVariant& data, bool doCompareRefName = false, int role = 0,
                                       const QModelIndex& parent = QModelIndex()) const;

private:
    TreeModelItem* itemOf(const QModelIndex& index) const;
    void build(const QVariant& key, TreeModelItem* parent, const ChildrenMap& children, const DataMap& data,
               QList<QVariant>& path);
    void collect(TreeModelItem* item, bool recursive, bool leavesOnly, QVariantList& out) const;

    TreeModelItem* root_;
    QHash<int, QByteArray> roleNames_;
};

} // namespace ontobase
