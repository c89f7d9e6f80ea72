// What the reliability tests share: segmenting through the exports into a
// buffer of exactly the published bound, the outcome as a comparable value,
// and the test images (patterns that stress the tracing, and hands).
#pragma once

#include <talvik/talvik.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/images.h"

namespace talvik::test {

// Output values the library never writes by itself, so that a test can tell
// whether an output was touched.
inline constexpr int kUntouchedInt = -12345;
inline constexpr uint8_t kUntouchedByte = 0xA5;

inline HandCorners untouchedCorners() {
    HandCorners corners;
    std::memset(&corners, 0x5A, sizeof corners);
    return corners;
}

inline bool sameBits(const HandCorners& a, const HandCorners& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything a host gets back from one Talvik_segment2 call.
struct Outcome {
    int status = kUntouchedInt;
    int done = kUntouchedInt;
    int zero = kUntouchedInt;
    int zero2 = kUntouchedInt;
    int zero3 = kUntouchedInt;
    int handCode = kUntouchedInt;
    int outWidth = kUntouchedInt;
    int outHeight = kUntouchedInt;
    HandCorners corners = untouchedCorners();
    // The whole caller buffer: exactly Talvik_maxCutOutBytes bytes, so that
    // the address sanitizer sees any write past the bound.
    std::vector<uint8_t> buffer;

    bool handFound() const { return status == TALVIK_OK && outWidth != kUntouchedInt; }
    // The bytes of the buffer past the cut-out, which must be as they were.
    bool tailUntouched() const {
        size_t used = 0;
        if (handFound() && outWidth > 0 && outHeight > 0) {
            used = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);
        }
        for (size_t i = used; i < buffer.size(); ++i) {
            if (buffer[i] != kUntouchedByte) {
                return false;
            }
        }
        return true;
    }
    std::vector<uint8_t> cutOut() const {
        if (!handFound()) {
            return {};
        }
        const size_t used = static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight);
        return std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }
};

// Same status, outputs, corners (bit for bit) and cut-out bytes.
inline bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.done == b.done && a.zero == b.zero &&
           a.zero2 == b.zero2 && a.zero3 == b.zero3 && a.handCode == b.handCode &&
           a.outWidth == b.outWidth && a.outHeight == b.outHeight &&
           sameBits(a.corners, b.corners) && a.cutOut() == b.cutOut();
}

// The buffer is sized by the bound for any accepted size unless the caller
// names a size, and holds at least one byte (the pointer must not be null).
inline Outcome segmentInto(Talvik_Handle handle, const uint8_t* pixels, int width, int height,
                           size_t bufferBytes = 0) {
    Outcome out;
    const size_t bytes = bufferBytes > 0 ? bufferBytes : Talvik_maxCutOutBytes(width, height);
    out.buffer.assign(bytes > 0 ? bytes : 1, kUntouchedByte);
    out.status = Talvik_segment2(handle, pixels, width, height, 0, &out.done, &out.corners,
                                 out.buffer.data(), &out.outWidth, &out.outHeight,
                                 &out.handCode, &out.zero, &out.zero2, &out.zero3);
    return out;
}

inline Outcome segmentInto(Talvik_Handle handle, const GreyImage& image, size_t bufferBytes = 0) {
    return segmentInto(handle, image.pixels.data(), image.width, image.height, bufferBytes);
}

// One fresh context for one segmentation.
inline Outcome segmentFresh(const GreyImage& image) {
    Talvik_Handle handle = nullptr;
    Talvik_initSDK(&handle);
    Outcome out = segmentInto(handle, image);
    Talvik_closeSDK(&handle);
    return out;
}

// Patterns by their value at (x, y).
template <typename Value>
GreyImage patternImage(int width, int height, Value value) {
    GreyImage image = makeImage(width, height, 255);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = static_cast<uint8_t>(value(x, y));
        }
    }
    return image;
}

inline GreyImage noiseImage(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    GreyImage image = makeImage(width, height, 0);
    for (uint8_t& pixel : image.pixels) {
        pixel = static_cast<uint8_t>(random() & 0xFF);
    }
    return image;
}

// Dark blobs of random size and place on white: many separate components,
// some of them finger-like.
inline GreyImage blobImage(int width, int height, unsigned seed, int blobs) {
    std::mt19937 random(seed);
    GreyImage image = makeImage(width, height, 245);
    for (int i = 0; i < blobs; ++i) {
        const int w = 1 + static_cast<int>(random() % static_cast<unsigned>(width / 4 + 1));
        const int h = 1 + static_cast<int>(random() % static_cast<unsigned>(height / 2 + 1));
        const int x = static_cast<int>(random() % static_cast<unsigned>(width));
        const int y = static_cast<int>(random() % static_cast<unsigned>(height));
        fillRect(image, x, y, x + w, y + h, static_cast<uint8_t>(random() % 120));
    }
    return image;
}

// The five reference images.
inline std::vector<std::string> goldenImageNames() {
    return {"right_1200x1500", "right_drawn_1200x1500", "right_band_800x1000",
            "left_tilted_1600x2000", "right_tall_1200x2800"};
}

inline GreyImage goldenImage(const std::string& name) {
    return readPgm(testDataPath("golden/" + name + ".pgm"));
}

}  // namespace talvik::test
