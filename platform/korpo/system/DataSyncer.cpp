/*
 * Syncs a file's data on a thread while writing goes on, leaving less for the final sync. wrote()
 * counts bytes and starts or wakes the thread once a step is unsynced; stop() ends it and returns
 * its first error. The mutex guards the shared counts and flags.
 */
#include "korpo/DataSyncer.h"

#include <cerrno>

#include <unistd.h>

namespace morva {
namespace korpo {

// A step of 0 would keep run() syncing without a pause.
DataSyncer::DataSyncer(int fd, std::size_t step) : m_fd(fd), m_step(step ? step : 1)
{
}

DataSyncer::~DataSyncer()
{
    stop();
}

void DataSyncer::wrote(std::size_t bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_written += bytes;
    if (m_written - m_synced < m_step || m_stopping)
        return;
    if (!m_tried) {
        m_tried = true;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (...) {
            // a speed-up only: the final sync does it all
        }
        return;
    }
    lock.unlock();
    m_cv.notify_one();
}

void DataSyncer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The condition is tested before sleeping, so a notification sent during a sync is not
        // lost.
        m_cv.wait(lock, [this] { return m_stopping || m_written - m_synced >= m_step; });
        if (m_stopping)
            return;
        // Bytes written during the sync count towards the next one.
        const std::size_t upTo = m_written;
        lock.unlock();
        const int failed = ::fdatasync(m_fd) == 0 ? 0 : errno;
        lock.lock();
        if (failed && !m_error)
            m_error = failed;
        m_synced = upTo;
        if (failed)
            return; // the final sync reports it; no point in trying again meanwhile
    }
}

int DataSyncer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_one();
    // The descriptor must stay open until this join.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

std::size_t DataSyncer::synced()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_synced;
}

} // namespace korpo
} // namespace morva
