#pragma once

#include "ontobase/OntobaseExport.h"
#include "ontobase/TreeModel.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <string>
#include <unordered_set>
#include <vector>

namespace ontobase {

// A chosen list of ontology entities shown to QML as a tree: each entity sits under its
// nearest listed whole (region, bone, joint, landmark or bibliography, in that order) and
// carries its synonyms, classes, other wholes and bibliographies as roles.
// Every change of the list builds a new `model`; views must take it on modelChanged. The
// model is a Qt child of this object, and a replaced one is deleted only once control is back
// in the event loop, so a view still bound to it never reads a deleted model.
// Nothing here throws into QML: query failures (an inconsistent database) are logged and
// leave the affected values empty.
class ONTOBASE_EXPORT AnatomicTreeModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ontobase::TreeModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QVariantList roles READ roles CONSTANT)
    Q_PROPERTY(QVariantList qdataList READ qdataList WRITE setQdataList NOTIFY listChanged)
public:
    struct Roles
    {
        enum Role { Name = 0, Synonyms = 1, Class = 2, PartOf = 3, Unnamed = 4, Bibliography = 5, Other = 6 };
    };

    AnatomicTreeModel();
    explicit AnatomicTreeModel(const std::vector<std::string>& dataList);
    ~AnatomicTreeModel() override;

    TreeModel* model() const { return model_; }
    QVariantList roles() const;
    QVariantList qdataList() const;
    void setQdataList(const QVariantList& list);
    void setDataList(const std::vector<std::string>& list);
    const std::vector<std::string>& dataList() const { return dataList_; }

    static Roles::Role roleOfName(const QString& name);
    static QString nameOfRole(int role);

    // The members of each class that exists, in order, become the list.
    Q_INVOKABLE void dataListFromClasses(const QStringList& classes);
    // The row value of an element for a role (given by name), names joined with ", ".
    Q_INVOKABLE QVariant getDataRole(const QVariant& role, const QString& qelement) const;

Q_SIGNALS:
    void modelChanged();
    void listChanged();

private:
    std::vector<std::string> rowValues(Roles::Role role, const std::string& element) const;
    std::vector<std::string> wholesInClasses(const std::string& element) const;
    std::string firstParentInList(const std::string& name, const std::unordered_set<std::string>& listed,
                                  std::unordered_set<std::string>& visited) const;
    void rebuild();

    TreeModel* model_ = nullptr;
    std::vector<std::string> classes_;
    QList<Roles::Role> roles_;
    std::vector<std::string> dataList_;
};

} // namespace ontobase
