#ifndef MORVA_PYTHON_SCRIPTREGISTRY_H
#define MORVA_PYTHON_SCRIPTREGISTRY_H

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

// Whether a body model may still be read (its project lives). Without an installed check every
// model counts as alive: then no module that makes projects is loaded.
using ModelCheck = bool (*)(const void* model);
void setModelCheck(ModelCheck check);
bool modelAlive(const void* model);

} // namespace scriptregistry
} // namespace morva

#endif
