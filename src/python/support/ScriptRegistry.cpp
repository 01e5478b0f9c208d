#include "ScriptRegistry.h"

#include <unordered_map>
#include <unordered_set>

namespace morva {
namespace scriptregistry {

namespace {

std::unordered_set<const void*>& iterators()
{
    static std::unordered_set<const void*> live;
    return live;
}

std::unordered_map<const void*, unsigned long long>& containers()
{
    static std::unordered_map<const void*, unsigned long long> live;
    return live;
}

ModelCheck& modelCheck()
{
    static ModelCheck check = nullptr;
    return check;
}

} // namespace

IteratorError::~IteratorError() = default;

void addIterator(const void* iterator)
{
    iterators().insert(iterator);
}

void removeIterator(const void* iterator)
{
    iterators().erase(iterator);
}

bool iteratorAlive(const void* iterator)
{
    return iterators().count(iterator) != 0;
}

unsigned long long containerSerial(const void* container)
{
    static unsigned long long last = 0;
    auto found = containers().find(container);
    if (found != containers().end())
        return found->second;
    return containers()[container] = ++last;
}

void removeContainer(const void* container)
{
    containers().erase(container);
}

bool containerAlive(const void* container, unsigned long long serial)
{
    auto found = containers().find(container);
    return found != containers().end() && found->second == serial;
}

void setModelCheck(ModelCheck check)
{
    modelCheck() = check;
}

bool modelAlive(const void* model)
{
    return !modelCheck() || modelCheck()(model);
}

} // namespace scriptregistry
} // namespace morva
