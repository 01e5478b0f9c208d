#pragma once

#include "core/Log.h"

#include <exception>
#include <utility>

namespace morva {

// Runs a QML-facing body: an exception never reaches the QML engine, it is logged as critical with
// the slot's name and `fallback` is answered instead.
template <class Result, class Body>
Result slotGuard(const char* slot, Result fallback, Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        qCCritical(morvaApp()).noquote().nospace() << slot << ": " << e.what();
    } catch (...) {
        qCCritical(morvaApp()).noquote().nospace() << slot << ": unexpected error of an unknown kind";
    }
    return fallback;
}

template <class Body>
void slotGuard(const char* slot, Body&& body)
{
    slotGuard(slot, 0, [&] {
        std::forward<Body>(body)();
        return 0;
    });
}

} // namespace morva
