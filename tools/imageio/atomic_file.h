// Output files that are whole or absent. A file is written under a
// temporary name in its own folder (".NAME.part-PID-N") and renamed to its
// name only once it is complete, so that no file under a final name is
// ever partial: not after a failed write (a full disk), not after the
// process is interrupted or killed. A rename within one folder replaces
// the name at once.
#pragma once

#include <cstdio>
#include <string>

namespace talvik::io {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();  // an uncommitted file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file beside path. False with "cannot create:
    // <reason>".
    bool create(const std::string& path, std::string& error);
    // The open file, as a stream (for the codec libraries that take one)
    // or a descriptor; use one or the other.
    std::FILE* stream() { return stream_; }
    int descriptor() const;
    // Flushes and closes the file and gives it its name. False with "write
    // failed: <reason>"; the temporary file is then removed.
    bool commit(std::string& error);
    // Closes and removes the temporary file.
    void abandon();

    const std::string& temporaryPath() const { return temporary_; }

private:
    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
};

// Removes every temporary file still being written, for a process that is
// about to end before its writers do (a second interrupt). Not
// async-signal-safe: call it from a thread, not from a signal handler.
void removeFilesInFlight() noexcept;

// Writes text to path as one whole file.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace talvik::io
