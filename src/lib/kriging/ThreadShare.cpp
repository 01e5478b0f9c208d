#include "kriging/ThreadShare.h"

#include <omp.h>

#include <algorithm>

namespace morva {

namespace {

thread_local ThreadShare* t_share = nullptr;

} // namespace

ThreadShare::ThreadShare(int threads, int workers) : m_threads(std::max(1, threads)), m_running(std::max(1, workers))
{
}

int ThreadShare::current() const
{
    return std::max(1, m_threads / std::max(1, m_running.load(std::memory_order_relaxed)));
}

ThreadShare::Member::Member(ThreadShare& share) : m_share(share), m_previous(t_share)
{
    t_share = &share;
    refresh();
}

ThreadShare::Member::~Member()
{
    m_share.m_running.fetch_sub(1, std::memory_order_relaxed);
    t_share = m_previous;
}

void ThreadShare::refresh()
{
    if (t_share)
        omp_set_num_threads(t_share->current());
}

} // namespace morva
