#pragma once

#include <QList>
#include <QVariant>

namespace ontobase {

// One node of a TreeModel: column 0 is its key, column i the value of role i.
// Owns its children.
class TreeModelItem
{
public:
    explicit TreeModelItem(const QList<QVariant>& data, TreeModelItem* parent = nullptr);
    ~TreeModelItem();
    TreeModelItem(const TreeModelItem&) = delete;
    TreeModelItem& operator=(const TreeModelItem&) = delete;

    void appendChild(TreeModelItem* child);
    TreeModelItem* child(int row) const; // null when out of range
    int childCount() const;
    int columnCount() const;
    QVariant data(int column) const; // invalid when out of range
    int row() const;                 // position among the parent's children, 0 for the root
    TreeModelItem* parentItem() const;

private:
    QList<QVariant> data_;
    QList<TreeModelItem*> children_;
    TreeModelItem* parent_;
};

} // namespace ontobase
