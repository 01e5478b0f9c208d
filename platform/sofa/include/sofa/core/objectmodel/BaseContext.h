#pragma once

#include "sofa/core/objectmodel/Base.h"

namespace sofa {
namespace core {
namespace objectmodel {

class BaseObject;

/// The place of objects in a scene: a node of the graph, as seen by its objects.
class BaseContext : public Base
{
    SOFA_CLASS(BaseContext, Base)
public:
    virtual BaseContext* getRootContext() const = 0;
    virtual bool addObject(sptr<BaseObject> obj) = 0;
    virtual bool removeObject(sptr<BaseObject> obj) = 0;
    /// The object or node named by a path ("name", "child/name", "../name", "/root/name").
    virtual Base* findLinkTarget(const std::string& path) const = 0;
    /// The Data named by a link "@path.field" seen from this context; "@path" alone names the
    /// field of the same name as `from`.
    BaseData* resolveLink(const std::string& link, const BaseData* from) const;
    /// Object of this context by name, or null.
    virtual BaseObject* getObject(const std::string& name) const = 0;
    /// "/" for the root, "/child/grandchild" below it.
    virtual std::string getPathName() const = 0;

    virtual double getTime() const = 0;
    virtual double getDt() const = 0;
    virtual bool getAnimate() const = 0;
};

} // namespace objectmodel
} // namespace core
} // namespace sofa
