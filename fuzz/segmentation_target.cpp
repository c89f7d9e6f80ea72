// Segmentation of fuzzed images through the exports. What must hold: the
// status is one of the documented ones, a refused size touches nothing, the
// cut-out fits the published bound (the buffer is exactly that large, so the
// address sanitizer sees any write past it), a failure touches nothing but
// the flags, a second call on the same context gives the same bytes, and
// the corners returned cut out the same image through Talvik_extract.
#include <talvik/talvik.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_targets.h"

namespace talvik::fuzz {
namespace {

constexpr int kUntouched = -777;
constexpr uint8_t kUntouchedByte = 0xA5;
constexpr size_t kMaxPixels = size_t{1} << 24;

struct Outcome {
    int status = kUntouched;
    int done = kUntouched;
    int zero = kUntouched;
    int handCode = kUntouched;
    int zero2 = kUntouched;
    int zero3 = kUntouched;
    int outWidth = kUntouched;
    int outHeight = kUntouched;
    HandCorners corners;
    std::vector<uint8_t> buffer;
};

HandCorners untouchedCorners() {
    HandCorners corners;
    std::memset(&corners, 0x5A, sizeof corners);
    return corners;
}

Outcome segment(Talvik_Handle handle, const uint8_t* pixels, int width, int height,
                size_t bufferBytes) {
    Outcome out;
    out.corners = untouchedCorners();
    out.buffer.assign(bufferBytes, kUntouchedByte);
    out.status = Talvik_segment2(handle, pixels, width, height, 0, &out.done, &out.corners,
                                 out.buffer.data(), &out.outWidth, &out.outHeight,
                                 &out.handCode, &out.zero, &out.zero2, &out.zero3);
    return out;
}

bool accepted(int width, int height) {
    return width >= 1 && width <= TALVIK_MAX_DIMENSION && height >= 1 &&
           height <= TALVIK_MAX_DIMENSION && height <= TALVIK_MAX_ASPECT_RATIO * width;
}

void checkUntouched(const Outcome& out, bool flagsToo) {
    if (flagsToo) {
        require(out.done == kUntouched && out.zero == kUntouched, "flags untouched");
    }
    const HandCorners fresh = untouchedCorners();
    require(out.handCode == kUntouched, "hand code untouched");
    require(out.outWidth == kUntouched && out.outHeight == kUntouched, "sizes untouched");
    require(std::memcmp(&out.corners, &fresh, sizeof fresh) == 0, "corners untouched");
    for (const uint8_t byte : out.buffer) {
        require(byte == kUntouchedByte, "buffer untouched");
    }
}

void checkOutcome(const Outcome& out, int width, int height) {
    require(out.zero2 == 0 && out.zero3 == 0, "optional zeros cleared");
    if (out.status == TALVIK_FAILED) {
        require(out.done == 0 && out.zero == 0, "failure flags");
        checkUntouched(out, false);
        return;
    }
    require(out.status == TALVIK_OK, "status is OK or FAILED");
    require(out.done == 1 && out.zero == 0, "success flags");
    require(out.handCode == TALVIK_HAND_LEFT || out.handCode == TALVIK_HAND_RIGHT, "hand code");
    if (out.outWidth == kUntouched) {
        require(out.outHeight == kUntouched, "no cut-out, both sizes untouched");
        for (const uint8_t byte : out.buffer) {
            require(byte == kUntouchedByte, "no cut-out, buffer untouched");
        }
        return;
    }
    require(out.outWidth >= 1 && out.outWidth <= Talvik_maxCutOutWidth(width, height),
            "cut-out width within the bound");
    require(out.outHeight >= 1 && out.outHeight <= Talvik_maxCutOutHeight(width, height),
            "cut-out height within the bound");
    const double* values = &out.corners.x0;
    for (int i = 0; i < 8; ++i) {
        require(std::isfinite(values[i]), "corners finite");
    }
    const size_t used = static_cast<size_t>(out.outWidth) * static_cast<size_t>(out.outHeight);
    for (size_t i = used; i < out.buffer.size(); ++i) {
        require(out.buffer[i] == kUntouchedByte, "nothing written past the cut-out");
    }
}

bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.done == b.done && a.handCode == b.handCode &&
           a.outWidth == b.outWidth && a.outHeight == b.outHeight &&
           std::memcmp(&a.corners, &b.corners, sizeof a.corners) == 0 && a.buffer == b.buffer;
}

// The corners of a segmentation, given back to Talvik_extract with the same
// image, cut out the same bytes whenever the extraction accepts them (it
// refuses a rectangle with an exactly vertical side).
void checkExtractAgrees(Talvik_Handle handle, const uint8_t* pixels, int width, int height,
                        const Outcome& out) {
    if (out.status != TALVIK_OK || out.outWidth == kUntouched) {
        return;
    }
    const size_t used = static_cast<size_t>(out.outWidth) * static_cast<size_t>(out.outHeight);
    std::vector<uint8_t> buffer(used, kUntouchedByte);
    int outW = kUntouched;
    int outH = kUntouched;
    const int status = Talvik_extract(handle, pixels, width, height, &out.corners, buffer.data(),
                                      &outW, &outH);
    if (status != TALVIK_OK) {
        require(status == TALVIK_FAILED, "extract status");
        require(outW == kUntouched && outH == kUntouched, "refused extract leaves the sizes");
        return;
    }
    require(outW == out.outWidth && outH == out.outHeight, "extract gives the same size");
    require(std::memcmp(buffer.data(), out.buffer.data(), used) == 0,
            "extract gives the same cut-out");
}

}  // namespace

int segmentationTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const unsigned w = input.u16();
    const unsigned h = input.u16();
    const uint8_t mode = input.byte();
    const unsigned range = (mode & 2) != 0 ? TALVIK_MAX_DIMENSION : 2048;
    const int width = static_cast<int>(w % range) + 1;
    // Tall shapes cost the line search the square of their height / width;
    // most inputs stay below four times, so that the fuzzer runs fast, and
    // mode bit 2 lets the height go anywhere.
    const unsigned heightRange =
        (mode & 4) != 0 ? range : std::min(range, 4 * static_cast<unsigned>(width));
    const int height = static_cast<int>(h % heightRange) + 1;

    Talvik_Handle handle = nullptr;
    require(Talvik_initSDK(&handle) == TALVIK_OK && handle != nullptr, "context created");

    if (!accepted(width, height)) {
        // Refused before anything is read: one pixel stands for the image.
        const uint8_t pixel = 0;
        const Outcome out = segment(handle, &pixel, width, height, 1);
        require(out.status == TALVIK_BAD_ARGUMENT, "refused shape is a bad argument");
        require(out.zero2 == 0 && out.zero3 == 0, "optional zeros cleared");
        checkUntouched(out, true);
        Talvik_closeSDK(&handle);
        return 0;
    }
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixels > kMaxPixels) {
        Talvik_closeSDK(&handle);
        return 0;
    }

    std::vector<uint8_t> image(pixels, 255);
    if ((mode & 1) == 0) {
        const uint8_t* rest = input.rest();
        const size_t restSize = input.restSize();
        if (restSize > 0) {
            for (size_t i = 0; i < pixels; ++i) {
                image[i] = rest[i % restSize];
            }
        }
    } else {
        const int pw = input.byte() + 1;
        const int ph = input.byte() + 1;
        const uint8_t* rest = input.rest();
        const size_t restSize = input.restSize();
        if (restSize > 0) {
            for (int y = 0; y < height; ++y) {
                const size_t py = static_cast<size_t>(y) * static_cast<size_t>(ph) / static_cast<size_t>(height);
                for (int x = 0; x < width; ++x) {
                    const size_t px = static_cast<size_t>(x) * static_cast<size_t>(pw) / static_cast<size_t>(width);
                    image[static_cast<size_t>(y) * width + x] = rest[(py * pw + px) % restSize];
                }
            }
        }
    }

    const size_t bound = Talvik_maxCutOutBytes(width, height);
    const Outcome first = segment(handle, image.data(), width, height, bound);
    checkOutcome(first, width, height);
    const Outcome second = segment(handle, image.data(), width, height, bound);
    require(sameOutcome(first, second), "the same call twice gives the same bytes");
    checkExtractAgrees(handle, image.data(), width, height, first);
    Talvik_closeSDK(&handle);
    return 0;
}

}  // namespace talvik::fuzz
