// A build without libtiff: TIFF files are recognised by their first bytes
// and refused with a reason that says what the build lacks, rather than
// being called unknown or damaged.
#include "imageio/codec_table.h"
#include "imageio/codecs.h"

namespace talvik::io {

namespace detail {

ReadResult decodeTiff(const uint8_t*, size_t, const ReadLimits&) {
    ReadResult result;
    result.error = notInThisBuild(*codecForKey("tif"));
    return result;
}

}  // namespace detail

bool writeTiff(const std::string&, const GreyImage&, std::string& error, const Resolution&) {
    error = notInThisBuild(*codecForKey("tif"));
    return false;
}

}  // namespace talvik::io
