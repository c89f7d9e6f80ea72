#include "imageio/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace talvik::io {

namespace {

std::string systemReason(const char* what, int errorNumber) {
    return std::string(what) + ": " + std::strerror(errorNumber);
}

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

bool openRegularFile(const std::string& path, FileDescriptor& file, uint64_t& size,
                     std::string& error) {
    // O_NONBLOCK makes the open of a FIFO without a writer return at once
    // (and of a device with carrier detect); O_NOCTTY keeps a terminal
    // from becoming the process's controlling terminal.
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int openError = errno;
        // A socket cannot be opened at all (ENXIO); say what it is.
        struct stat info {};
        if (openError == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            error = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
        } else {
            error = systemReason("cannot open", openError);
        }
        return false;
    }
    FileDescriptor opened(descriptor);
    // What was opened is checked, not what the name showed before: the
    // name may have been replaced in between.
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        error = systemReason("cannot open", errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = systemReason("cannot open", EISDIR);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
        return false;
    }
    // Regular files never block; reads are blocking from here on so that
    // a slow file system is waited for rather than reported as EAGAIN.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = systemReason("cannot open", errno);
        return false;
    }
    size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    file = std::move(opened);
    return true;
}

bool readWholeFile(int descriptor, uint64_t size, uint64_t maxBytes, std::vector<uint8_t>& data,
                   std::string& error) {
    data.clear();
    try {
        // One block of the size fstat gave, and one spare byte to notice a
        // file that grew.
        data.resize(static_cast<size_t>(size < maxBytes ? size : maxBytes) + 1);
        size_t used = 0;
        for (;;) {
            if (used == data.size()) {
                if (data.size() > maxBytes) {
                    error = "file too large";
                    data.clear();
                    return false;
                }
                data.resize(data.size() + (data.size() < 65536 ? 65536 : data.size() / 2));
            }
            const ssize_t got = ::read(descriptor, data.data() + used, data.size() - used);
            if (got < 0) {
                if (errno == EINTR) continue;
                error = systemReason("read error", errno);
                data.clear();
                return false;
            }
            if (got == 0) break;
            used += static_cast<size_t>(got);
        }
        if (used > maxBytes) {
            error = "file too large";
            data.clear();
            return false;
        }
        data.resize(used);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        data.clear();
        return false;
    }
    return true;
}

}  // namespace talvik::io
