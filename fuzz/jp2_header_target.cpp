// The JPEG 2000 header check on fuzzed bytes: the box walk and the SIZ
// marker, which run before OpenJPEG sees a file (and in builds without it).
// What must hold: a refusal names its reason; an accepted header places its
// codestream inside the file and gives a size that the limits and the
// memory claim agree on.
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "imageio/byte_source.h"
#include "imageio/image_claim.h"
#include "imageio/jp2_header.h"

namespace talvik::fuzz {

int jp2HeaderTarget(const uint8_t* data, size_t size) {
    io::Jp2Header header;
    std::string error;
    const io::ByteSource source(data, size);
    const bool read = size >= 4 && io::readJp2Header(source, header, error);
    const io::ImageClaim claim = io::claimImage(data, size, size);
    if (!read) {
        require(size < 4 || !error.empty(), "a refusal names its reason");
        return 0;
    }
    require(header.codestreamOffset <= size && header.codestreamBytes <= size - header.codestreamOffset,
            "the codestream lies inside the file");
    require(header.width >= 1 && header.height >= 1 && header.components >= 1, "a size from SIZ");
    io::ReadLimits limits;
    const bool accepted = io::checkJp2Size(header, limits, error);
    require(accepted || !error.empty(), "a size refusal names its reason");
    if (claim.recognised && claim.known) {
        require(claim.width == header.width && claim.height == header.height,
                "the claim is the header's size");
        if (accepted)
            require(io::readingBytes(claim, limits) >= claim.width * claim.height * 8,
                    "the claim counts OpenJPEG's samples");
    }
    return 0;
}

}  // namespace talvik::fuzz
