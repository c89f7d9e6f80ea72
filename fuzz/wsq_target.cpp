// The WSQ decoder on fuzzed streams. What must hold: a damaged stream is a
// refusal with a reason, never a crash or a picture of the wrong size; a
// stream that decodes has the size its header check reports. The pixel
// limit is lowered to 2^24 so that the fuzzer's malloc and RSS limits
// (those of the image reader's target) catch a decoder whose buffers grow
// beyond what the stream and that limit allow.
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "imageio/wsq/wsq_decoder.h"

namespace talvik::fuzz {

namespace {
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 24;
}  // namespace

int wsqTarget(const uint8_t* data, size_t size) {
    io::ReadLimits limits;
    limits.maxPixels = kFuzzMaxPixels;
    io::WsqInfo info;
    const io::ReadResult result = io::decodeWsq(data, size, limits, &info);
    io::WsqInfo header;
    std::string error;
    const bool known = io::readWsqInfo(data, size, header, error);
    if (!result.ok) {
        require(!result.error.empty(), "a refusal names its reason");
        require(result.image.pixels.empty(), "a refusal gives no picture");
        return 0;
    }
    require(known, "a stream that decodes has a header");
    require(header.width == info.width && header.height == info.height && header.ppi == info.ppi,
            "the header check and the decoder agree");
    const io::GreyImage& image = result.image;
    require(image.width == info.width && image.height == info.height, "the picture has the frame's size");
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    require(pixels <= kFuzzMaxPixels, "pixel count within the limit");
    require(pixels <= io::kWsqMaxPixelsPerByte * size, "pixels in proportion to the stream");
    require(image.pixels.size() == pixels, "the pixels fill the image");
    return 0;
}

}  // namespace talvik::fuzz
