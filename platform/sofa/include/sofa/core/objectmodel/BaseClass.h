#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>

namespace sofa {
namespace core {
namespace objectmodel {

/// Run-time description of a component class: its scene class name, namespace and template name.
class BaseClass
{
public:
    std::string className;     ///< e.g. "TargetInterpolationEngine"
    std::string namespaceName; ///< e.g. "sofa::component::engine"
    std::string templateName;  ///< e.g. "Vec3d", empty for a plain class
    std::string typeName;      ///< the full C++ type

    /// Class name of a type: its unqualified name without template arguments.
    static std::string decodeClassName(const std::type_info& t);
    static std::string decodeNamespaceName(const std::type_info& t);
    /// Template arguments as written in C++ (used when a type has no scene name).
    static std::string decodeTemplateName(const std::type_info& t);
    static std::string decodeTypeNameHelper(const std::type_info& t);
};

/// Scene name of a template argument: `Name()` of a data-type bundle, else the C++ name.
template <class T, class = void>
struct TemplateArgName
{
    static std::string get() { return BaseClass::decodeClassName(typeid(T)); }
};
template <class T>
struct TemplateArgName<T, std::void_t<decltype(T::Name())>>
{
    static std::string get() { return T::Name(); }
};

/// Template name of a class: its type arguments' scene names joined by ','.
template <class T>
struct TemplateNameOf
{
    static std::string get() { return BaseClass::decodeTemplateName(typeid(T)); }
};
template <template <class...> class C, class... A>
struct TemplateNameOf<C<A...>>
{
    static std::string get()
    {
        std::string r;
        ((r += (r.empty() ? "" : ",") + TemplateArgName<A>::get()), ...);
        return r;
    }
};

template <class T>
struct ClassInfo
{
    static const BaseClass* get()
    {
        static const BaseClass c = [] {
            BaseClass b;
            b.className = BaseClass::decodeClassName(typeid(T));
            b.namespaceName = BaseClass::decodeNamespaceName(typeid(T));
            b.templateName = TemplateNameOf<T>::get();
            b.typeName = BaseClass::decodeTypeNameHelper(typeid(T));
            return b;
        }();
        return &c;
    }
};

} // namespace objectmodel
} // namespace core
} // namespace sofa

#define SOFA_TEMPLATE(Class, P1) Class<P1>
#define SOFA_TEMPLATE2(Class, P1, P2) Class<P1, P2>
#define SOFA_TEMPLATE3(Class, P1, P2, P3) Class<P1, P2, P3>

/// The members every class declaration shares; uses the `MyType` typedef made just before it.
#define SOFA_CLASS_INFO_                                                                                               \
    typedef ::sofa::core::sptr<MyType> SPtr;                                                                           \
    static const ::sofa::core::objectmodel::BaseClass* GetClass()                                                      \
    {                                                                                                                  \
        return ::sofa::core::objectmodel::ClassInfo<MyType>::get();                                                    \
    }                                                                                                                  \
    const ::sofa::core::objectmodel::BaseClass* getClass() const override                                              \
    {                                                                                                                  \
        return GetClass();                                                                                             \
    }                                                                                                                  \
                                                                                                                       \
public:

/// Declares the class information of a component class: `MyType`, `Inherit1`, `SPtr`,
/// `GetClass()` and the `getClass()` override that gives class and template names. Members
/// declared after it are public.
#define SOFA_CLASS(T, Parent)                                                                                          \
public:                                                                                                                \
    typedef T MyType;                                                                                                  \
    typedef Parent Inherit1;                                                                                           \
    SOFA_CLASS_INFO_

#define SOFA_CLASS2(T, Parent1, Parent2)                                                                               \
public:                                                                                                                \
    typedef T MyType;                                                                                                  \
    typedef Parent1 Inherit1;                                                                                          \
    typedef Parent2 Inherit2;                                                                                          \
    SOFA_CLASS_INFO_

// Spelled out rather than forwarded to SOFA_CLASS: a forwarded SOFA_TEMPLATE2 argument would
// expand into extra macro arguments.
#define SOFA_ABSTRACT_CLASS(T, Parent)                                                                                 \
public:                                                                                                                \
    typedef T MyType;                                                                                                  \
    typedef Parent Inherit1;                                                                                           \
    SOFA_CLASS_INFO_
