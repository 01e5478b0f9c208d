#include "kriging/ThreadShare.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using morva::ThreadShare;

namespace {

// A worker on a thread of its own that ends at once, having seen its share.
void workerThatEnds(ThreadShare& share, int expected)
{
    std::thread worker([&] {
        const ThreadShare::Member member(share);
        EXPECT_EQ(omp_get_max_threads(), expected);
    });
    worker.join();
}

} // namespace

// Each of the workers side by side starts with its share of the threads, the first ones with one
// of those left over; as workers end, the one still solving takes the threads freed at its next
// refresh. Outside a share nothing changes.
TEST(ThreadShare, WorkersStillSolvingTakeTheThreadsOfThoseThatEnded)
{
    const int outside = omp_get_max_threads();
    ThreadShare::refresh();
    EXPECT_EQ(omp_get_max_threads(), outside);
    {
        ThreadShare share(8, 3);
        const ThreadShare::Member member(share);
        EXPECT_EQ(omp_get_max_threads(), 3); // 8 threads, 3 workers: three, three and two
        workerThatEnds(share, 3);
        EXPECT_EQ(omp_get_max_threads(), 3); // until the next refresh
        ThreadShare::refresh();
        EXPECT_EQ(omp_get_max_threads(), 4);
        workerThatEnds(share, 4);
        ThreadShare::refresh();
        EXPECT_EQ(omp_get_max_threads(), 8);
    }
    {
        ThreadShare narrow(2, 5); // fewer threads than workers: one each
        const ThreadShare::Member member(narrow);
        EXPECT_EQ(omp_get_max_threads(), 1);
    }
    omp_set_num_threads(outside);
    ThreadShare::refresh();
    EXPECT_EQ(omp_get_max_threads(), outside);
}

// A worker that waits for the others' work lends its share to those still solving while it waits,
// and takes it back when it goes on.
TEST(ThreadShare, AWaitingWorkerLendsItsShare)
{
    const int outside = omp_get_max_threads();
    {
        ThreadShare share(8, 2);
        const ThreadShare::Member member(share);
        std::mutex mutex;
        std::condition_variable changed;
        int stage = 0; // 1: the other worker waits; 2: it may go on; 3: it went on
        auto until = [&](int wanted) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return stage >= wanted; });
        };
        auto reach = [&](int next) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                stage = next;
            }
            changed.notify_all();
        };
        std::thread other([&] {
            const ThreadShare::Member mine(share);
            {
                const ThreadShare::Idle idle;
                reach(1);
                until(2);
            }
            EXPECT_EQ(omp_get_max_threads(), 4);
            reach(3);
            until(4);
        });
        EXPECT_EQ(omp_get_max_threads(), 4);
        until(1);
        ThreadShare::refresh();
        EXPECT_EQ(omp_get_max_threads(), 8);
        reach(2);
        until(3);
        ThreadShare::refresh();
        EXPECT_EQ(omp_get_max_threads(), 4);
        reach(4);
        other.join();
    }
    omp_set_num_threads(outside);
    {
        const ThreadShare::Idle idle; // outside a share: nothing changes
        EXPECT_EQ(omp_get_max_threads(), outside);
    }
    EXPECT_EQ(omp_get_max_threads(), outside);
}
