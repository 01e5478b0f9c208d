/*
 * Turns C++ runtime type information into the readable class, namespace and template names by
 * which types are identified. The decoders demangle the type and, apart from the plain type-name
 * helper, cut the result with one shared splitter, so they agree on where the template arguments
 * begin.
 */
#include "sofa/core/objectmodel/BaseClass.h"
#include "sofa/core/objectmodel/Data.h"

namespace sofa {
namespace core {
namespace objectmodel {

namespace {
// Splits "ns::Class<Args>" into the part before the template arguments and the arguments.
void splitType(const std::string& full, std::string& head, std::string& args)
{
    const std::size_t lt = full.find('<');
    if (lt == std::string::npos) {
        head = full;
        args.clear();
        return;
    }
    // Cutting at the first '<' and the last '>' keeps nested arguments whole and hides any "::"
    // inside them from the callers' rfind. "sofa::Foo<sofa::Bar<int> >" gives head "sofa::Foo"
    // and, once the trailing space is trimmed, "sofa::Bar<int>".
    head = full.substr(0, lt);
    const std::size_t gt = full.rfind('>');
    args = gt != std::string::npos && gt > lt ? full.substr(lt + 1, gt - lt - 1) : std::string();
    while (!args.empty() && args.back() == ' ')
        args.pop_back();
}
} // namespace

std::string BaseClass::decodeTypeNameHelper(const std::type_info& t)
{
    return demangledTypeName(t);
}

std::string BaseClass::decodeClassName(const std::type_info& t)
{
    std::string head, args;
    splitType(demangledTypeName(t), head, args);
    const std::size_t sep = head.rfind("::");
    return sep == std::string::npos ? head : head.substr(sep + 2);
}

std::string BaseClass::decodeNamespaceName(const std::type_info& t)
{
    std::string head, args;
    splitType(demangledTypeName(t), head, args);
    const std::size_t sep = head.rfind("::");
    return sep == std::string::npos ? std::string() : head.substr(0, sep);
}

std::string BaseClass::decodeTemplateName(const std::type_info& t)
{
    std::string head, args;
    splitType(demangledTypeName(t), head, args);
    return args;
}

} // namespace objectmodel
} // namespace core
} // namespace sofa
