// A build without OpenJPEG: JPEG 2000 files are still recognised, and
// claimed from their header, and refused with a reason that says what the
// build lacks.
#include "imageio/codec_table.h"
#include "imageio/codecs.h"

namespace talvik::io {

namespace detail {

ReadResult decodeJp2(const uint8_t*, size_t, const ReadLimits&) {
    ReadResult result;
    result.error = notInThisBuild(*codecForKey("jp2"));
    return result;
}

}  // namespace detail

bool writeJp2(const std::string&, const GreyImage&, std::string& error, const Resolution&) {
    error = notInThisBuild(*codecForKey("jp2"));
    return false;
}

}  // namespace talvik::io
