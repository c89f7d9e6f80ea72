/*
 * Writes an output file under a temporary name and renames it once all its bytes have been
 * accepted. create opens the stream, the caller writes to it, and commit closes and renames; if
 * commit is not reached or fails, abandon removes the temporary file. The names being written are
 * also kept in a set shared by the whole process, under one mutex, so that removeFilesInFlight can
 * delete them from another thread.
 */
#include "imageio/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace talvik::io {

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or change the set with registryMutex held. A name is in it from just before the file is
// opened until after it is renamed or removed.
std::set<std::string>& filesInFlight() {
    static std::set<std::string> files;
    return files;
}

std::string reason(const char* what, int errorNumber) {
    return std::string(what) + ": " + std::strerror(errorNumber);
}

}  // namespace

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::create(const std::string& path, std::string& error) {
    abandon();
    // Shared by all writers in the process, so two threads writing the same path get different
    // names; the process id keeps processes apart.
    static std::atomic<unsigned long> counter{0};
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A name near the file system's limit of 255 bytes is left out, so
        // that the temporary name never fails where the final one would not.
        const std::string shown = name.size() <= 200 ? name : std::string();
        const std::string temporary = folder + "." + shown + ".part-" +
                                      std::to_string(::getpid()) + "-" +
                                      std::to_string(counter.fetch_add(1));
        // Registered before it exists, so that an interrupt that comes
        // while it is created still finds it.
        {
            std::lock_guard<std::mutex> lock(registryMutex());
            filesInFlight().insert(temporary);
        }
        const int descriptor =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            // Saved at once, since the lock and the erase below may change errno.
            const int openError = errno;
            {
                std::lock_guard<std::mutex> lock(registryMutex());
                filesInFlight().erase(temporary);
            }
            // The name is taken, perhaps left by a killed process that had the same id; the next
            // counter value gives another.
            if (openError == EEXIST) continue;
            error = reason("cannot create", openError);
            return false;
        }
        // From here the stream owns the descriptor; if fdopen fails, the descriptor is still ours
        // to close.
        stream_ = ::fdopen(descriptor, "wb");
        if (stream_ == nullptr) {
            const int openError = errno;
            ::close(descriptor);
            ::unlink(temporary.c_str());
            std::lock_guard<std::mutex> lock(registryMutex());
            filesInFlight().erase(temporary);
            error = reason("cannot create", openError);
            return false;
        }
        path_ = path;
        temporary_ = temporary;
        return true;
    }
    error = reason("cannot create", EEXIST);
    return false;
}

int AtomicFile::descriptor() const { return stream_ != nullptr ? ::fileno(stream_) : -1; }

bool AtomicFile::commit(std::string& error) {
    if (stream_ == nullptr) {
        error = "write failed: no file";
        return false;
    }
    // ferror catches a write that failed earlier, which a successful flush would not show.
    bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    int writeError = errno;
    // The stream is closed even after a failure, but the first error is the one reported.
    if (std::fclose(stream_) != 0 && written) {
        written = false;
        writeError = errno;
    }
    stream_ = nullptr;
    if (written && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        error = reason("write failed", writeError != 0 ? writeError : EIO);
        abandon();
        return false;
    }
    // Clearing temporary_ after the rename leaves the destructor nothing to remove.
    std::lock_guard<std::mutex> lock(registryMutex());
    filesInFlight().erase(temporary_);
    temporary_.clear();
    return true;
}

void AtomicFile::abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        std::lock_guard<std::mutex> lock(registryMutex());
        filesInFlight().erase(temporary_);
        temporary_.clear();
    }
}

// Writers keep their open streams, but a later commit fails at the rename because its temporary
// file is gone.
void removeFilesInFlight() noexcept {
    std::lock_guard<std::mutex> lock(registryMutex());
    for (const std::string& file : filesInFlight()) ::unlink(file.c_str());
    filesInFlight().clear();
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
    AtomicFile file;
    // On an early return after this, the destructor removes the unfinished file.
    if (!file.create(path, error)) return false;
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
        error = reason("write failed", errno);
        return false;
    }
    return file.commit(error);
}

}  // namespace talvik::io
