#include "ThreadStartFault.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<unsigned> failingFrom{0}; // 0: every thread starts
std::atomic<unsigned> started{0};
} // namespace

namespace korpotest {

ThreadStartFault::ThreadStartFault(unsigned k)
{
    started = 0;
    failingFrom = k;
}

ThreadStartFault::~ThreadStartFault()
{
    failingFrom = 0;
}

} // namespace korpotest

// The program exports this definition (see the test's CMakeLists.txt), so the C++ library's thread
// start reaches it before the C library's, and the sanitizers' when they are linked.
extern "C" __attribute__((visibility("default"), used)) int
pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const unsigned from = failingFrom.load();
    if (from != 0 && ++started >= from)
        return EAGAIN;
    return next(thread, attr, start, arg);
}
