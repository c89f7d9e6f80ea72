// Binary PGM (P5) and PPM (P6), maxval 1 to 65535.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imageio/codecs.h"

namespace talvik::io::detail {

namespace {

// Turns a binary greymap or pixmap held in memory into one 8-bit grey image. The header's three
// numbers are read in order through a shared offset, and the claimed size is checked against the
// limits and the bytes present before pixel memory is allocated. Pixels then take one of three
// routes: the caller's own block is reused, the bytes are copied, or each sample is checked and
// scaled. Failures return early with a reason in error; ok is set only where a route completes.
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments, then reads a decimal number. Numbers are
// capped while they are read so that a long digit string cannot overflow.
bool readHeaderNumber(const uint8_t* data, size_t size, size_t& at, uint32_t& value) {
    for (;;) {
        while (at < size && isSpace(data[at])) ++at;
        if (at < size && data[at] == '#') {
            while (at < size && data[at] != '\n' && data[at] != '\r') ++at;
            // The line end that stopped the comment is still unread; the next pass skips it as
            // white space and may find another comment.
            continue;
        }
        break;
    }
    // On failure the offset stays on the offending byte, or at the end of the data, which lets the
    // caller tell corrupt from truncated.
    if (at >= size || data[at] < '0' || data[at] > '9') return false;
    uint64_t number = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9') {
        // The test precedes the multiplication, so the number stays far below the 64-bit limit.
        // For 42949672960, ten digits give 4294967296, the last digit is consumed but not added,
        // and the result is 4294967295.
        if (number <= 0xffffffffu) number = number * 10 + (data[at] - '0');
        ++at;
    }
    value = number > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(number);
    return true;
}

}  // namespace

// Needs at least two bytes, since the type digit is read before size is consulted. A null owner is
// allowed and rules out reusing the block.
ReadResult decodePnm(const uint8_t* data, size_t size, const ReadLimits& limits,
                     std::vector<uint8_t>* owner) {
    ReadResult result;
    const char kind = static_cast<char>(data[1]);
    if (kind != '5' && kind != '6') {
        result.error = std::string("unsupported PNM type P") + kind +
                       " (only binary PGM, P5, and PPM, P6, are read)";
        return result;
    }
    const bool colour = kind == '6';
    const char* name = colour ? "PPM" : "PGM";
    size_t at = 2;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 0;
    if (!readHeaderNumber(data, size, at, width) || !readHeaderNumber(data, size, at, height) ||
        !readHeaderNumber(data, size, at, maxval)) {
        // "P5 640" runs out while looking for the height and is truncated; "P5 640 x" stops on the
        // x and is corrupt.
        result.error = at >= size ? std::string("truncated ") + name + " header"
                                  : std::string("corrupt ") + name + " header";
        return result;
    }
    if (at >= size) {
        result.error = std::string("truncated ") + name + " header";
        return result;
    }
    // Exactly one white-space byte separates the header from the samples.
    if (!isSpace(data[at])) {
        result.error = std::string("corrupt ") + name + " header";
        return result;
    }
    ++at;
    if (maxval == 0 || maxval > 65535) {
        result.error = std::string("corrupt ") + name + " header (maxval " +
                       std::to_string(maxval) + " outside 1 to 65535)";
        return result;
    }
    if (!checkImageSize(width, height, limits, result.error)) return result;
    result.format = name;
    result.channels = colour ? 3 : 1;
    // Finds the fewest bits that hold maxval: 1 gives 1, 255 gives 8 and 1000 gives 10.
    result.bits = 1;
    while (result.bits < 16 && (maxval >> result.bits) != 0) ++result.bits;

    const uint64_t bytesPerSample = maxval > 255 ? 2 : 1;
    const uint64_t samplesPerPixel = colour ? 3 : 1;
    const uint64_t needed = uint64_t{width} * height * samplesPerPixel * bytesPerSample;
    // The offset is at most size here, so the subtraction cannot wrap. Bytes after the last sample
    // are tolerated.
    if (size - at < needed) {
        result.error = std::string("truncated ") + name + " data";
        return result;
    }
    // Eight-bit grey with maxval 255, the common case, is the file's bytes
    // as they stand: no sample can exceed the maxval. The file's own block,
    // when it is handed over, becomes the pixels without a second block.
    if (!colour && bytesPerSample == 1 && maxval == 255 && owner != nullptr &&
        owner->data() == data && owner->size() == size) {
        const size_t pixelCount = static_cast<size_t>(needed);
        // Source and destination overlap within one block, which memmove permits and memcpy does
        // not.
        std::memmove(owner->data(), owner->data() + at, pixelCount);
        owner->resize(pixelCount);
        // From here data points into the image's pixels, no longer at the file's header.
        result.image.pixels = std::move(*owner);  // NOLINT: owner is the file's block
        result.image.width = static_cast<int>(width);
        result.image.height = static_cast<int>(height);
        result.ok = true;
        return result;
    }
    if (!allocateGrey(result.image, static_cast<int>(width), static_cast<int>(height), result.error))
        return result;

    const uint8_t* in = data + at;
    const size_t pixelCount = result.image.pixels.size();
    uint8_t* out = result.image.pixels.data();
    auto sample = [&](size_t index) -> uint32_t {
        // Two-byte samples are stored high byte first: 0x03 0xE8 gives 1000.
        return bytesPerSample == 2 ? (uint32_t{in[2 * index]} << 8) | in[2 * index + 1]
                                   : uint32_t{in[index]};
    };
    if (!colour && bytesPerSample == 1 && maxval == 255) {
        std::memcpy(out, in, pixelCount);
        result.ok = true;
        return result;
    }
    for (size_t i = 0; i < pixelCount; ++i) {
        if (colour) {
            const uint32_t r = sample(3 * i);
            const uint32_t g = sample(3 * i + 1);
            const uint32_t b = sample(3 * i + 2);
            if (r > maxval || g > maxval || b > maxval) {
                // Resetting discards the partly filled image along with format, channels and bits,
                // so the error must be set afterwards.
                result = ReadResult{};
                result.error = "corrupt PPM data (a sample above maxval)";
                return result;
            }
            out[i] = maxval == 255 ? luma8(r, g, b) : lumaOf(r, g, b, maxval);
        } else {
            const uint32_t v = sample(i);
            if (v > maxval) {
                result = ReadResult{};
                result.error = "corrupt PGM data (a sample above maxval)";
                return result;
            }
            out[i] = maxval == 255 ? static_cast<uint8_t>(v) : scaleSample(v, maxval);
        }
    }
    if (colour) addConversion(result.conversion, "RGB converted to grey (BT.601)");
    if (maxval == 65535) {
        addConversion(result.conversion, "16-bit samples reduced to 8 bits");
    } else if (maxval > 255) {
        addConversion(result.conversion,
                      "16-bit samples (maxval " + std::to_string(maxval) + ") reduced to 8 bits");
    } else if (maxval < 255) {
        addConversion(result.conversion,
                      "samples scaled from maxval " + std::to_string(maxval) + " to 255");
    }
    result.ok = true;
    return result;
}

}  // namespace talvik::io::detail
