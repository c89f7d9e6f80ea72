// Reads a file's bytes at given offsets, through a descriptor or from a
// block in memory: what the header checks read before anything is decoded.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace talvik::io {

class ByteSource {
public:
    ByteSource(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
    ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint64_t size() const { return size_; }

    // False when the bytes are not all there.
    bool read(uint64_t offset, void* out, size_t length) const {
        if (offset > size_ || length > size_ - offset) return false;
        if (data_ != nullptr) {
            if (length > 0) std::memcpy(out, data_ + offset, length);
            return true;
        }
        size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(descriptor_, static_cast<uint8_t*>(out) + done, length - done,
                                        static_cast<off_t>(offset + done));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

private:
    int descriptor_ = -1;
    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
};

}  // namespace talvik::io
