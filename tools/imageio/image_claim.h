// What an image file claims to be, from its header alone: the format, the
// size and the memory its decoder will need. A batch reads this for every
// file before decoding it, to wait for memory instead of running out.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/image_io.h"

namespace talvik::io {

struct ImageClaim {
    bool recognised = false;  // the first bytes name a format that is read
    bool known = false;       // the header gave the size
    bool refused = false;     // the header alone gets the file refused
    uint64_t fileBytes = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    // The decoder's working memory beyond the file and the grey image:
    // row buffers, a progressive JPEG's coefficients, libtiff's strips,
    // OpenJPEG's 32-bit samples, the coefficients and float planes of WSQ.
    uint64_t decoderBytes = 0;
};

// Reads only the header (and for JPEG the marker lengths up to the first
// scan), without blocking, as readImage would open the file. A file that
// cannot be opened or is not recognised gives recognised = false; a
// recognised one whose size cannot be found gives known = false.
ImageClaim claimImage(const std::string& path);

// The same from bytes in memory (the whole file or its start).
ImageClaim claimImage(const uint8_t* data, size_t size, uint64_t fileBytes);

// The most memory reading the file can take, in bytes: the file, the
// decoder's memory and the grey image. For a recognised file whose size is
// not known, that of the largest image the limits allow.
uint64_t readingBytes(const ImageClaim& claim, const ReadLimits& limits);

}  // namespace talvik::io
