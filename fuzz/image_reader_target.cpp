// The tools' image readers on fuzzed file bytes. What must hold: a bad file
// is a refusal with a reason, never a crash, and an image that is read has
// the size it claims, inside the limits. The pixel limit is lowered to 2^24
// so that the fuzzer's malloc and RSS limits (-malloc_limit_mb=256
// -rss_limit_mb=1024 for this target in CI) catch a reader that allocates far beyond what
// its input and that limit allow. The header claims a batch reads before
// decoding run on the same bytes: a file that is read is never refused by
// its claim.
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "imageio/image_claim.h"
#include "imageio/image_io.h"

namespace talvik::fuzz {

namespace {
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 24;
}  // namespace

int imageReaderTarget(const uint8_t* data, size_t size) {
    io::ReadLimits limits;
    limits.maxPixels = kFuzzMaxPixels;
    const io::ReadResult result = io::decodeImage(data, size, limits);
    const io::ImageClaim claim = io::claimImage(data, size, size);
    if (!result.ok) {
        require(!result.error.empty(), "a refusal names its reason");
        return 0;
    }
    const io::GreyImage& image = result.image;
    require(image.width >= 1 && image.width <= io::kMaxImageSide, "width within the limit");
    require(image.height >= 1 && image.height <= io::kMaxImageSide, "height within the limit");
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    require(pixels <= kFuzzMaxPixels, "pixel count within the limit");
    require(image.pixels.size() == pixels, "the pixels fill the image");
    require(claim.recognised && !claim.refused, "a file that is read is claimed");
    return 0;
}

}  // namespace talvik::fuzz
