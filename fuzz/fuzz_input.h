// Reading fuzz input: values from the front of the bytes, zero once they run
// out, so that every input, however short, means something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvik::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned u16() {
        const unsigned low = byte();
        return low | static_cast<unsigned>(byte()) << 8;
    }
    int s16() { return static_cast<int16_t>(static_cast<uint16_t>(u16())); }
    double rawDouble() {
        uint8_t bytes[sizeof(double)];
        for (uint8_t& b : bytes) {
            b = byte();
        }
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    // What is left, for the pixels.
    const uint8_t* rest() const { return data_ + at_; }
    size_t restSize() const { return at_ < size_ ? size_ - at_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A broken promise: say which and stop, so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) {
        broken(what);
    }
}

}  // namespace talvik::fuzz
