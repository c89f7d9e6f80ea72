// Opening an image file by name without ever blocking on it.
//
// A FIFO with no writer blocks an ordinary open() until someone writes; a
// terminal, a tape or /dev/zero blocks or never ends when read. In a batch
// one such name would stall every image after it, so a file is opened
// without blocking, what was opened is checked, and only a regular file is
// read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvik::io {

// An open descriptor, closed by the destructor.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

// Opens a regular file for reading; its size goes to size. Anything else is
// refused at once with a one-line reason: "not a regular file (a FIFO)",
// "... (a character device)", "... (a block device)", "... (a socket)",
// "cannot open: Is a directory", "cannot open: <system reason>".
bool openRegularFile(const std::string& path, FileDescriptor& file, uint64_t& size,
                     std::string& error);

// Reads a whole file of the given size (from openRegularFile) into data. A
// file that grows while it is read is read to its end, up to maxBytes; one
// that shrinks is read as it is.
bool readWholeFile(int descriptor, uint64_t size, uint64_t maxBytes, std::vector<uint8_t>& data,
                   std::string& error);

}  // namespace talvik::io
