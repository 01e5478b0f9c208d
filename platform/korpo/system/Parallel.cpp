#include "korpo/Parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace morva {
namespace korpo {

namespace {
std::atomic<unsigned> threadSetting{0};
std::atomic<std::size_t> chunkSetting{0};

// Starts the threads of one call into `pool`. Where one fails to start, `stop()` is called (it must
// make the started ones finish soon), they are joined and the fault rethrown: a joinable thread
// left to its destructor would end the process.
template <class Work, class Stop>
void startThreads(std::vector<std::thread>& pool, std::size_t count, const Work& work, const Stop& stop)
{
    pool.reserve(count);
    try {
        for (std::size_t t = 0; t < count; ++t)
            pool.emplace_back(work);
    } catch (...) {
        stop();
        for (auto& t : pool)
            t.join();
        throw;
    }
}
} // namespace

unsigned Parallel::threads()
{
    const unsigned set = threadSetting.load();
    if (set)
        return set;
    // asked once: the library reads a file of the system for it, and the writers ask per buffer
    static const unsigned processors = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    return processors;
}

void Parallel::setThreads(unsigned n)
{
    threadSetting = n;
}

std::size_t Parallel::minChunk()
{
    const std::size_t set = chunkSetting.load();
    return set ? set : std::size_t(1) << 20;
}

void Parallel::setMinChunk(std::size_t bytes)
{
    chunkSetting = bytes;
}

std::size_t Parallel::recordsPerBuffer()
{
    // tests set small chunks to cut blocks often; records are some 40 bytes, so that a buffer is
    // about 300 KiB: written in one call, and the threads never wait long for a free one
    return chunkSetting.load() ? std::max<std::size_t>(1, chunkSetting.load() / 40) : 8192;
}

std::vector<Parallel::Range> Parallel::splitLines(const char* begin, const char* end)
{
    // one piece on one thread, else two a thread: a thread slowed by the machine's other work
    // delays the end less
    const std::size_t size = std::size_t(end - begin);
    const std::size_t step = threads() == 1
                                 ? std::max<std::size_t>(1, size)
                                 : std::max<std::size_t>({1, minChunk(), size / (2 * std::size_t(threads()))});
    return cutLines(begin, end, step);
}

std::vector<Parallel::Range> Parallel::cutLines(const char* begin, const char* end, std::size_t step)
{
    step = std::max<std::size_t>(1, step);
    std::vector<Range> out;
    const char* p = begin;
    while (p < end) {
        const char* cut = std::size_t(end - p) > step ? p + step : end;
        if (cut < end) {
            const void* nl = std::memchr(cut - 1, '\n', std::size_t(end - (cut - 1)));
            cut = nl ? static_cast<const char*>(nl) + 1 : end;
        }
        out.emplace_back(p, cut);
        p = cut;
    }
    if (out.empty())
        out.emplace_back(begin, end);
    return out;
}

void Parallel::run(std::size_t n, const std::function<void(std::size_t)>& job)
{
    std::vector<std::exception_ptr> errors(n);
    auto guarded = [&](std::size_t i) {
        try {
            job(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    const std::size_t workers = std::min<std::size_t>(threads(), n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i)
            guarded(i);
    } else {
        std::atomic<std::size_t> next{0};
        auto loop = [&] {
            for (std::size_t i; (i = next++) < n;)
                guarded(i);
        };
        std::vector<std::thread> pool;
        startThreads(pool, workers - 1, loop, [&] { next = n; });
        loop();
        for (auto& t : pool)
            t.join();
    }
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

void Parallel::each(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& job)
{
    const std::size_t most = n / std::max<std::size_t>(1, grain);
    const std::size_t pieces = std::max<std::size_t>(1, std::min(most, 2 * std::size_t(threads())));
    const std::size_t step = (n + pieces - 1) / pieces;
    run(pieces, [&](std::size_t k) {
        const std::size_t b = k * step, e = std::min(n, b + step);
        if (b < e)
            job(b, e);
    });
}

void Parallel::ordered(std::size_t count, const std::function<void(std::size_t, std::string&)>& fill,
                       const std::function<void(const std::string&)>& write)
{
    const std::size_t workers = std::min<std::size_t>(threads(), count);
    if (workers <= 1) {
        std::string buffer;
        for (std::size_t k = 0; k < count; ++k) {
            fill(k, buffer);
            write(buffer);
        }
        return;
    }
    // buffer k is filled in slot k % ring once buffer k - ring is written
    const std::size_t ring = 2 * workers;
    std::vector<std::string> slot(ring);
    std::vector<char> ready(ring, 0);
    std::mutex m;
    std::condition_variable readyCv, freeCv;
    std::size_t next = 0, written = 0;
    std::size_t faultAt = count; // the lowest buffer that failed, and its fault
    std::exception_ptr fault;
    const auto failed = [&](std::size_t k) {
        std::lock_guard<std::mutex> l(m);
        if (k < faultAt) {
            faultAt = k;
            fault = std::current_exception();
        }
    };
    const auto work = [&] {
        for (;;) {
            std::size_t k;
            {
                std::unique_lock<std::mutex> l(m);
                freeCv.wait(l, [&] { return faultAt < count || next >= count || next < written + ring; });
                if (faultAt < count || next >= count)
                    return;
                k = next++;
            }
            try {
                fill(k, slot[k % ring]);
            } catch (...) {
                failed(k);
                readyCv.notify_all();
                freeCv.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> l(m);
                ready[k % ring] = 1;
            }
            readyCv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    startThreads(pool, workers, work, [&] {
        {
            std::lock_guard<std::mutex> l(m);
            faultAt = 0; // the started threads take no further buffer
        }
        freeCv.notify_all();
    });
    for (std::size_t k = 0; k < count; ++k) {
        {
            std::unique_lock<std::mutex> l(m);
            readyCv.wait(l, [&] { return ready[k % ring] || faultAt <= k; });
            if (!ready[k % ring])
                break;
        }
        try {
            write(slot[k % ring]);
        } catch (...) {
            failed(k);
            freeCv.notify_all();
            break;
        }
        {
            std::lock_guard<std::mutex> l(m);
            ready[k % ring] = 0;
            ++written;
        }
        freeCv.notify_all();
    }
    for (auto& t : pool)
        t.join();
    if (fault)
        std::rethrow_exception(fault);
}

} // namespace korpo
} // namespace morva
