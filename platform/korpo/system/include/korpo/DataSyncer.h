#pragma once

// Internal: syncs a file's data on a thread of its own while the file is being written, so that
// the sync that ends a save waits for the last pieces only. A virtual disk's host takes the data
// out of its cache only when a sync asks it to, at some 450 MB/s here: the sync of a whole save
// of 94 MiB at its end took 0.12-0.17 s however early the system had begun writing it back.
//
// A fault of a sync is kept and returned by stop(): the system reports a write-back fault to one
// sync of an open file only, so the final sync of the same file may then succeed.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace morva {
namespace korpo {

// wrote() and stop() are called by the one thread that writes the file.
class DataSyncer
{
public:
    // `fd` stays the caller's; nothing runs until `step` bytes have been written.
    explicit DataSyncer(int fd, std::size_t step = std::size_t(8) << 20);
    ~DataSyncer(); // stops
    DataSyncer(const DataSyncer&) = delete;
    DataSyncer& operator=(const DataSyncer&) = delete;

    // `bytes` more were handed to the file; a sync starts once `step` more than the last one
    // synced have been.
    void wrote(std::size_t bytes);
    // Waits for the sync under way, if any, and stops (a sync asked for but not begun is left to
    // the caller's final one); the errno of the first sync that failed, 0 when none did.
    int stop();
    // The bytes the syncs done so far covered.
    std::size_t synced();

private:
    void run();
    const int m_fd;
    const std::size_t m_step;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_written = 0, m_synced = 0;
    bool m_stopping = false, m_tried = false;
    int m_error = 0;
    std::thread m_thread;
};

} // namespace korpo
} // namespace morva
