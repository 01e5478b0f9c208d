/*
 * Forwards workspace requests to a provider function that must be registered first.
 */
#include "core/Workspace.h"

#include <atomic>
#include <stdexcept>

namespace morva {

namespace {
std::atomic<Workspace::Provider> s_provider{nullptr};
}

Workspace& Workspace::instance()
{
    // One load, so the pointer tested is the pointer called.
    const Provider provider = s_provider.load();
    if (!provider)
        throw std::runtime_error("no application context is linked into this program");
    return provider();
}

void Workspace::setProvider(Provider provider)
{
    s_provider.store(provider);
}

} // namespace morva
