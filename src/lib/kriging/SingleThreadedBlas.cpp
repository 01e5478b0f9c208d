/*
 * Holds OpenBLAS at one thread for the lifetime of an object: the constructor reads the thread
 * count and lowers it to one, and the destructor puts the old count back.
 */
#include "kriging/SingleThreadedBlas.h"

#include <dlfcn.h>

namespace morva {

namespace {

using GetThreads = int (*)();
using SetThreads = void (*)(int);

struct BlasThreadControls
{
    GetThreads get = nullptr;
    SetThreads set = nullptr;
};

// OpenBLAS's own settings, looked up once in whatever the process has loaded.
const BlasThreadControls& controls()
{
    static const BlasThreadControls found = [] {
        BlasThreadControls c;
        c.get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
        c.set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
        // One function without the other is useless here, so both are dropped and testing `get`
        // alone is enough later.
        if (!c.get || !c.set)
            c = BlasThreadControls();
        return c;
    }();
    return found;
}

} // namespace

SingleThreadedBlas::SingleThreadedBlas()
{
    const BlasThreadControls& c = controls();
    if (!c.get)
        return;
    m_previous = c.get();
    // A count of 8 is kept for the destructor; a count of 1 becomes 0 and nothing is restored.
    if (m_previous > 1)
        c.set(1);
    else
        m_previous = 0;
}

SingleThreadedBlas::~SingleThreadedBlas()
{
    if (m_previous > 1)
        controls().set(m_previous);
}

} // namespace morva
