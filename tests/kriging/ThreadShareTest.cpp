#include "kriging/ThreadShare.h"

#include <gtest/gtest.h>

#include <omp.h>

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
