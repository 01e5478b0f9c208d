#pragma once

// Internal: the threads the bulk readers and writers split large blocks over. Results never
// depend on the split: every reader gives the same model whatever the thread count and chunk
// size (the tests compare a one-thread read with one cut into tiny chunks).

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace korpo {

class Parallel
{
public:
    using Range = std::pair<const char*, const char*>;

    // Threads used (at least 1; by default the processors, at most 8) and the smallest chunk
    // worth a thread, in bytes. Settings for tests and benchmarks; 0 restores the default.
    static unsigned threads();
    static void setThreads(unsigned n);
    static std::size_t minChunk();
    static void setMinChunk(std::size_t bytes);

    // Cuts [begin, end) into pieces of at least `minChunk()` bytes (about two a thread; one on
    // one thread), each ending just after a line feed (the last at `end`).
    static std::vector<Range> splitLines(const char* begin, const char* end);
    // Cuts [begin, end) into pieces of about `step` bytes (at least 1), each ending just after a
    // line feed (the last at `end`).
    static std::vector<Range> cutLines(const char* begin, const char* end, std::size_t step);

    // Runs job(i) for i in [0, n) on up to threads() threads; the first failing job's exception
    // (lowest i) is rethrown once all have finished. When a thread cannot be started, the jobs not
    // yet begun are dropped and that fault is rethrown once the started threads have stopped.
    static void run(std::size_t n, const std::function<void(std::size_t)>& job);

    // Runs job(b, e) over consecutive pieces [b, e) covering [0, n), on up to threads() threads;
    // pieces hold at least `grain` items (one piece when n is smaller).
    static void each(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& job);

    // Formats records [0, n) in order: format(out, i) appends record i's text. Buffers of a few
    // thousand records are formatted on the threads while this thread hands the finished ones to
    // `write` in record order, so the file is written while the rest is formatted and memory stays
    // a few buffers whatever the count. The fault of the lowest buffer (format or write) is
    // rethrown once all have stopped.
    template <class Format, class Write>
    static void format(std::size_t n, const Format& format, const Write& write)
    {
        const std::size_t perBuffer = std::max<std::size_t>(1, recordsPerBuffer());
        ordered((n + perBuffer - 1) / perBuffer,
                [&](std::size_t k, std::string& out) {
                    out.clear();
                    out.reserve(perBuffer * 64); // records of up to some 64 bytes fill it without a copy
                    const std::size_t b = k * perBuffer, e = std::min(n, b + perBuffer);
                    for (std::size_t i = b; i < e; ++i)
                        format(out, i);
                },
                write);
    }

    // Fills buffers [0, count) on the threads (fill(k, buffer)) and passes them to write(buffer) on
    // the calling thread in order, as soon as each is ready; at most a few are held at once. When a
    // thread cannot be started, nothing is written and that fault is rethrown.
    static void ordered(std::size_t count, const std::function<void(std::size_t, std::string&)>& fill,
                        const std::function<void(const std::string&)>& write);

private:
    static std::size_t recordsPerBuffer();
};

} // namespace korpo
} // namespace morva
