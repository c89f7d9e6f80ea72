// Talvik_extract with fuzzed corners, any doubles. What must hold: a cut-out
// has exactly the size the header's formula gives for the corners (the
// buffer is exactly that large, so the address sanitizer sees any write past
// it), a refusal touches nothing, and the same call gives the same bytes.
// Corners whose formula promises more than 2^20 bytes are only sized, by the
// extraction without a block, so that the fuzzer keeps its pace.
#include <talvik/talvik.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "api/hand_corners.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "geometry/cut_rotated_rectangle.h"
#include "pipeline/kernel_selection.h"

namespace talvik::fuzz {
namespace {

constexpr int kUntouched = -777;
constexpr uint8_t kUntouchedByte = 0xA5;
constexpr double kLargestBuffer = 1048576.0;

// The header's formula for one side, or -1 where it gives no int.
double formulaSide(double dx, double dy) {
    const double length = std::sqrt((dx + 1) * (dx + 1) + (dy + 1) * (dy + 1)) + 0.5;
    if (!(length < 2147483647.0)) {
        return -1;
    }
    return std::trunc(length);
}

HandCorners cornersFrom(FuzzInput& input) {
    HandCorners corners;
    double* values = &corners.x0;
    const uint8_t mode = input.byte() % 3;
    if (mode == 0) {
        for (int i = 0; i < 8; ++i) {
            values[i] = input.rawDouble();
        }
    } else if (mode == 1) {
        for (int i = 0; i < 8; ++i) {
            values[i] = input.s16();
        }
    } else {
        // Top-left corner, the unit along the top, and the two sides.
        const double x = input.s16() / 4.0;
        const double y = input.s16() / 4.0;
        const double along = input.u16() / 8.0;
        const double down = input.u16() / 8.0;
        const double angle = input.s16() / 4096.0;
        const double ux = std::cos(angle);
        const double uy = std::sin(angle);
        corners.x2 = x;
        corners.y2 = y;
        corners.x3 = x + along * ux;
        corners.y3 = y + along * uy;
        corners.x1 = x - down * uy;
        corners.y1 = y + down * ux;
        corners.x0 = corners.x3 - down * uy;
        corners.y0 = corners.y3 + down * ux;
        // A small push of one corner, to reach the edges of the tolerance.
        const uint8_t jitter = input.byte();
        values[jitter & 7] += static_cast<int8_t>(input.byte()) / 16.0 * (jitter >> 3);
    }
    return corners;
}

}  // namespace

int extractionTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const HandCorners corners = cornersFrom(input);
    const int width = static_cast<int>(input.u16() % 512) + 1;
    const int height = static_cast<int>(input.u16() % 512) + 1;
    std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
    const uint8_t* rest = input.rest();
    const size_t restSize = input.restSize();
    if (restSize > 0) {
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = rest[i % restSize];
        }
    }
    const bool sizeAccepted = height <= TALVIK_MAX_ASPECT_RATIO * width;

    const double formulaW = formulaSide(corners.x3 - corners.x2, corners.y3 - corners.y2);
    const double formulaH = formulaSide(corners.x1 - corners.x2, corners.y1 - corners.y2);
    const double promised = formulaW * formulaH;
    if (!(formulaW >= 1 && formulaH >= 1 && promised <= kLargestBuffer)) {
        // No buffer for these: the extraction only sizes them. Whatever it
        // accepts must be what the formula promises.
        const BoxCorners box = boxCornersOf(corners);
        int outW = kUntouched;
        int outH = kUntouched;
        const Outcome status =
            extractRectangle(selectedKernels(), image.data(), width, height, nullptr, &outW,
                             &outH, box.c0, box.c1, box.c2, box.c3);
        if (status == Outcome::Ok) {
            require(outW == formulaW && outH == formulaH, "accepted size is the formula's");
        } else {
            require(outW == kUntouched && outH == kUntouched, "refused size leaves the outputs");
        }
        return 0;
    }

    // The handle is only a token to the extraction; one serves every input.
    static Talvik_Handle handle = [] {
        Talvik_Handle created = nullptr;
        require(Talvik_initSDK(&created) == TALVIK_OK && created != nullptr, "context created");
        return created;
    }();
    std::vector<uint8_t> first;
    for (int call = 0; call < 2; ++call) {
        std::vector<uint8_t> buffer(static_cast<size_t>(promised), kUntouchedByte);
        int outW = kUntouched;
        int outH = kUntouched;
        const int status = Talvik_extract(handle, image.data(), width, height, &corners,
                                          buffer.data(), &outW, &outH);
        if (!sizeAccepted) {
            require(status == TALVIK_BAD_ARGUMENT, "refused shape is a bad argument");
        }
        if (status != TALVIK_OK) {
            require(status == TALVIK_FAILED || status == TALVIK_BAD_ARGUMENT, "extract status");
            require(outW == kUntouched && outH == kUntouched, "refusal leaves the sizes");
            for (const uint8_t byte : buffer) {
                require(byte == kUntouchedByte, "refusal leaves the buffer");
            }
        } else {
            require(outW == formulaW && outH == formulaH, "cut-out has the formula's size");
        }
        if (call == 0) {
            first = buffer;
        } else {
            require(buffer == first, "the same call twice gives the same bytes");
        }
    }
    return 0;
}

}  // namespace talvik::fuzz
