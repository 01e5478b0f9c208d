#include "korpo/AtomicFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "korpo/DataSyncer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace morva {
namespace korpo {

namespace {
std::string sysError(const std::string& path, const char* what)
{
    return path + ": " + what + " (" + std::strerror(errno) + ")";
}
} // namespace

namespace {
std::string randomSuffix()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                                        (std::uint64_t(counter++) << 32));
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'a');
    for (char& c : s)
        c = alphabet[random() % (sizeof alphabet - 1)];
    return s;
}

// "<pid>" (the old form) or "<pid>-xxxxxx" after "<target>.tmp": the pid, or 0 when the name is
// not one of ours.
pid_t temporaryOwner(const std::string& rest)
{
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 10 && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    if (digits == 0 || !(digits == rest.size() || (rest.size() == digits + 7 && rest[digits] == '-')))
        return 0;
    const long pid = std::stol(rest.substr(0, digits));
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

// Temporary files of earlier saves of `path` whose process is gone (killed during a save).
void removeStaleTemporaries(const std::string& path)
{
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string prefix = target.filename().string() + ".tmp";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const pid_t owner = temporaryOwner(name.substr(prefix.size()));
        if (owner != 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) {
            std::error_code ignored; // another save may remove it at the same moment
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

void AtomicFile::syncFolderOf(const std::string& path)
{
    const fs::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(sysError(path, "replaced, but its folder cannot be synced"));
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL; // EINVAL: a file system without folder sync
    const int err = errno;
    ::close(fd);
    errno = err;
    if (!ok)
        throw std::runtime_error(sysError(path, "replaced, but its folder cannot be synced"));
}

namespace {
// A large file about to be replaced, held open (-1 for anything else). Its blocks are freed when
// the last reference to it goes; held, that is not inside the rename, where it costs tens of
// milliseconds for a file of a hundred mebibytes, but at the close (see releaseReplaced).
// Only on local file systems: a network or user-space one (NFS, FUSE) renames over an open file
// in two steps (the old one first moved to a hidden name), between which the path has no file.
bool replacesInOneStep(const std::string& path)
{
    struct statfs fs
    {
    };
    if (::statfs(path.c_str(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53ul:     // ext2/3/4
    case 0x58465342ul: // xfs
    case 0x9123683Eul: // btrfs
    case 0x01021994ul: // tmpfs
    case 0xF2F52010ul: // f2fs
        return true;
    default:
        return false;
    }
}

int holdReplaced(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (off_t(4) << 20) ||
        !replacesInOneStep(path))
        return -1;
    // never through a link, and never waiting on what another program put there meanwhile
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

} // namespace

// Closes the replaced file on a thread of its own, which frees its blocks while the caller goes
// on. If the process ends first the system frees them all the same: on the local file systems it
// is held on, a file without a name is never left on the disk, not even by a crash.
void AtomicFile::releaseReplaced(int fd)
{
    if (fd < 0)
        return;
    try {
        std::thread([fd] { ::close(fd); }).detach();
    } catch (...) {
        ::close(fd);
    }
}

AtomicFile::AtomicFile(const std::string& path) : m_path(path)
{
    removeStaleTemporaries(path);
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        m_tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + randomSuffix();
        fd = ::open(m_tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd >= 0)
        m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
            std::remove(m_tmp.c_str());
        }
        errno = err;
        throw std::runtime_error(sysError(path, "cannot write file"));
    }
    constexpr std::size_t bufferSize = 1 << 20;
    try {
        m_buffer.reset(new char[bufferSize]);
        m_syncer.reset(new DataSyncer(fd));
    } catch (...) {
        std::fclose(m_file);
        std::remove(m_tmp.c_str());
        throw;
    }
    std::setvbuf(m_file, m_buffer.get(), _IOFBF, bufferSize);
}

AtomicFile::~AtomicFile()
{
    m_syncer.reset(); // its thread syncs the open file: stopped before the file is closed
    if (m_file)
        std::fclose(m_file);
    if (m_file || (m_ready && !m_replaced))
        std::remove(m_tmp.c_str());
}

void AtomicFile::write(const char* data, std::size_t size)
{
    if (size < (std::size_t(1) << 18)) {
        if (size && std::fwrite(data, 1, size, m_file) != size)
            throw std::runtime_error(sysError(m_path, "write failed"));
        m_syncer->wrote(size); // in the stdio buffer yet: synced a little later
        return;
    }
    // a large buffer goes to the file in one call, without a copy through the stdio buffer
    if (std::fflush(m_file) != 0)
        throw std::runtime_error(sysError(m_path, "write failed"));
    const int fd = fileno(m_file);
#ifdef SYNC_FILE_RANGE_WRITE
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    const std::size_t length = size;
#endif
    while (size) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(sysError(m_path, "write failed"));
        data += n;
        size -= std::size_t(n);
        m_syncer->wrote(std::size_t(n));
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // start writing it to the disk now: the sync before the rename then waits for less. A hint
    // only; a fault shows at that sync.
    if (start >= 0)
        ::sync_file_range(fd, start, off_t(length), SYNC_FILE_RANGE_WRITE);
#endif
}

void AtomicFile::copy(int source, long long offset, const char* data, std::size_t size)
{
    if (source < 0 || size < (std::size_t(1) << 18)) {
        write(data, size);
        return;
    }
    if (std::fflush(m_file) != 0)
        throw std::runtime_error(sysError(m_path, "write failed"));
    const int fd = fileno(m_file);
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    off_t from = off_t(offset);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::copy_file_range(source, &from, fd, nullptr, size - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // not between these files: the rest is written, which reports a real fault
        done += std::size_t(n);
        m_syncer->wrote(std::size_t(n));
    }
#ifdef SYNC_FILE_RANGE_WRITE
    if (done && start >= 0)
        ::sync_file_range(fd, start, off_t(done), SYNC_FILE_RANGE_WRITE); // as write() does
#endif
    if (done < size)
        write(data + done, size - done);
}

void AtomicFile::ready()
{
    if (!m_file)
        return;
    bool ok = std::fflush(m_file) == 0;
    int err = ok ? 0 : errno;
    const int synced = m_syncer->stop(); // a fault it met may not be reported again by fsync
    if (ok && synced != 0) {
        err = synced;
        ok = false;
    }
    if (ok && ::fsync(fileno(m_file)) != 0) {
        err = errno;
        ok = false;
    }
    if (std::fclose(m_file) != 0 && ok) {
        err = errno;
        ok = false;
    }
    m_file = nullptr;
    if (!ok) {
        std::remove(m_tmp.c_str());
        errno = err; // the fault's, not the removal's
        throw std::runtime_error(sysError(m_path, "write failed"));
    }
    m_ready = true;
}

int AtomicFile::replace()
{
    ready();
    if (m_replaced)
        return -1;
    const int replaced = holdReplaced(m_path);
    if (std::rename(m_tmp.c_str(), m_path.c_str()) != 0) {
        const std::string msg = sysError(m_path, "cannot replace file");
        if (replaced >= 0)
            ::close(replaced);
        throw std::runtime_error(msg); // the temporary file goes with this object
    }
    m_replaced = true;
    return replaced;
}

void AtomicFile::commit()
{
    const int replaced = replace();
    try {
        syncFolderOf(m_path);
    } catch (...) {
        releaseReplaced(replaced);
        throw;
    }
    releaseReplaced(replaced); // after the sync, which would otherwise wait for the freeing
}

std::string fileNameOf(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32)
            c = '_';
    if (out.empty() || out == "." || out == "..")
        out += '_';
    return out;
}

void writeFileAtomically(const std::string& path, const std::string& content)
{
    AtomicFile f(path);
    f.write(content);
    f.commit();
}

std::string readWholeFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error(sysError(path, "cannot open file"));
    // A device or pipe named as a deck (an include of "/dev/zero") would be read without end.
    struct stat st
    {
    };
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        throw std::runtime_error(path + ": not a regular file");
    }
    // One allocation of the file's size, read straight into it (files reach hundreds of MiB).
    std::string out;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0)
            out.resize(std::size_t(size));
        std::rewind(f);
    }
    std::size_t got = std::fread(out.data(), 1, out.size(), f);
    out.resize(got);
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) // a file that grew meanwhile
        out.append(buf, n);
    const bool err = std::ferror(f);
    std::fclose(f);
    if (err)
        throw std::runtime_error(sysError(path, "read failed"));
    return out;
}

} // namespace korpo
} // namespace morva
