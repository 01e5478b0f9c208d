/*
 * Nodes link both ways through plain pointers: deleting one deletes its whole subtree, while
 * out-of-range rows and columns give null or an invalid value.
 */
#include "ontobase/TreeModelItem.h"

namespace ontobase {

TreeModelItem::TreeModelItem(const QList<QVariant>& data, TreeModelItem* parent) : data_(data), parent_(parent)
{
}

TreeModelItem::~TreeModelItem()
{
    qDeleteAll(children_);
}

void TreeModelItem::appendChild(TreeModelItem* child)
{
    // Does not set the child's parent; it must have been constructed with this item, or row()
    // searches the wrong list.
    children_.append(child);
}

TreeModelItem* TreeModelItem::child(int row) const
{
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

int TreeModelItem::childCount() const
{
    return children_.size();
}

int TreeModelItem::columnCount() const
{
    return data_.size();
}

QVariant TreeModelItem::data(int column) const
{
    return column >= 0 && column < data_.size() ? data_.at(column) : QVariant();
}

int TreeModelItem::row() const
{
    return parent_ ? parent_->children_.indexOf(const_cast<TreeModelItem*>(this)) : 0;
}

TreeModelItem* TreeModelItem::parentItem() const
{
    return parent_;
}

} // namespace ontobase
