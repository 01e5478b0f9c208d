#pragma once

#include <exception>
#include <string>
#include <utility>

// Process-wide records of the scripting modules, in one library so that every module sees the same
// records: an iterator made by _app and used through _FieldWarp is checked against the same set.
// Called with the interpreter lock held, which serialises all of it.
namespace morva {
namespace scriptregistry {

// Iterators that exist: several Python objects may stand for one iterator (incr, decr and advance
// return the receiver), so after one of them destroyed it the others must be refused.
void addIterator(const void* iterator);
void removeIterator(const void* iterator);
bool iteratorAlive(const void* iterator);

// Containers that iterators point into, with a serial number that changes when a container is
// destroyed and another one takes its address.
unsigned long long containerSerial(const void* container);
void removeContainer(const void* container);
bool containerAlive(const void* container, unsigned long long serial);

// A refused use of an iterator: its container or its entry is gone (`gone`), or a move or a read
// beyond its container's ends. Thrown by _app's iterators, caught by every module's iterator
// functions; the key function lives in this library, so every module catches the same type.
class IteratorError : public std::exception
{
public:
    IteratorError(bool gone, std::string message) : m_gone(gone), m_message(std::move(message)) {}
    ~IteratorError() override;
    const char* what() const noexcept override { return m_message.c_str(); }
    bool gone() const { return m_gone; }

private:
    bool m_gone;
    std::string m_message;
};

// The generation of the project that holds a body model: a number each project gets when Python gets
// it, never given again, so that a new project at a deleted one's address has another. 0 when no live
// project holds the model. _app installs the function; without it (no module that makes projects is
// loaded) every model counts as alive, in generation 1.
using ModelGeneration = unsigned long long (*)(const void* model);
void setModelGeneration(ModelGeneration generation);
unsigned long long modelGeneration(const void* model);
bool modelAlive(const void* model);

// Kriging parameters hold their reference body model without owning it: the generation of the model
// when it was set is kept with them, from construction to destruction.
void setReferenceGeneration(const void* kriging, unsigned long long generation);
void forgetReference(const void* kriging);
// Whether `model`, the kriging parameters' reference, is still held by the project it was set from.
bool referenceAlive(const void* kriging, const void* model);

} // namespace scriptregistry
} // namespace morva
