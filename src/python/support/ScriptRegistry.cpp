/*
 * Tracks by address which iterators, containers and kriging references are still usable, so that a
 * stale handle can be recognised without touching its memory. Containers get a serial and
 * references a model generation, and a later check compares the remembered number with the current
 * one. Model generations come from a function installed at run time.
 */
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

// Until a function is set this is null, and modelGeneration() then reports 1 for every non-null
// model.
ModelGeneration& generationFunction()
{
    static ModelGeneration function = nullptr;
    return function;
}

std::unordered_map<const void*, unsigned long long>& references()
{
    static std::unordered_map<const void*, unsigned long long> generations;
    return generations;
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
    // The counter never goes back: a container with serial 3 that is removed and asked for again
    // at the same address gets a higher one, so handles holding 3 fail containerAlive().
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
    // find() does not insert, so asking about a removed container cannot register it again.
    auto found = containers().find(container);
    return found != containers().end() && found->second == serial;
}

void setModelGeneration(ModelGeneration generation)
{
    generationFunction() = generation;
}

unsigned long long modelGeneration(const void* model)
{
    if (!model)
        return 0;
    return generationFunction() ? generationFunction()(model) : 1;
}

bool modelAlive(const void* model)
{
    return modelGeneration(model) != 0;
}

void setReferenceGeneration(const void* kriging, unsigned long long generation)
{
    // Setting it again overwrites the earlier generation, which binds the kriging object to the
    // newer model.
    references()[kriging] = generation;
}

void forgetReference(const void* kriging)
{
    references().erase(kriging);
}

bool referenceAlive(const void* kriging, const void* model)
{
    const auto found = references().find(kriging);
    const unsigned long long generation = modelGeneration(model);
    // The test against 0 is needed because a reference may have been stored with generation 0,
    // which would otherwise match a model that is gone.
    return generation != 0 && found != references().end() && found->second == generation;
}

} // namespace scriptregistry
} // namespace morva
