#include "kriging/ThreadShare.h"

#include <omp.h>

#include <algorithm>

namespace morva {

namespace {

thread_local ThreadShare::Member* t_member = nullptr;

} // namespace

ThreadShare::ThreadShare(int threads, int workers) : m_threads(std::max(1, threads)), m_running(std::max(1, workers))
{
}

// The workers of the lowest ranks take one of the threads left over each: as no two workers share
// a rank, the shares never add up to more than the threads.
int ThreadShare::current(int rank) const
{
    const int running = std::max(1, m_running.load(std::memory_order_relaxed));
    return std::max(1, m_threads / running + (rank < m_threads % running ? 1 : 0));
}

ThreadShare::Member::Member(ThreadShare& share)
    : m_share(share), m_rank(share.m_joined.fetch_add(1, std::memory_order_relaxed)), m_previous(t_member)
{
    t_member = this;
    refresh();
}

ThreadShare::Member::~Member()
{
    m_share.m_running.fetch_sub(1, std::memory_order_relaxed);
    t_member = m_previous;
}

ThreadShare::Idle::Idle() : m_member(t_member)
{
    if (m_member)
        m_member->m_share.m_running.fetch_sub(1, std::memory_order_relaxed);
}

ThreadShare::Idle::~Idle()
{
    if (m_member)
        m_member->m_share.m_running.fetch_add(1, std::memory_order_relaxed);
    refresh();
}

void ThreadShare::refresh()
{
    if (t_member)
        omp_set_num_threads(t_member->m_share.current(t_member->m_rank));
}

void ThreadShare::start(int position)
{
    if (t_member)
        t_member->m_rank = position;
    refresh();
}

} // namespace morva
