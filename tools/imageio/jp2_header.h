// What a JPEG 2000 file declares, read from its boxes and the codestream's
// SIZ marker without decoding anything: the size checked against the
// limits, the resolution, and where the codestream lies. The same check
// runs with or without OpenJPEG.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/image_io.h"

namespace talvik::io {

class ByteSource;

struct Jp2Header {
    bool boxed = false;  // a JP2 file; false for a bare codestream
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t components = 0;
    uint32_t bits = 0;  // of the first component
    bool isSigned = false;
    bool subsampled = false;  // a component sampled less than the image grid
    bool palette = false;     // the JP2 header holds a palette (pclr)
    uint32_t colourSpace = 0;  // the enumerated colour space of colr; 0 unknown
    Resolution resolution;     // the capture resolution, else the display one
    uint64_t codestreamOffset = 0;
    uint64_t codestreamBytes = 0;
};

// False with the reason when the boxes or the SIZ marker are damaged, cut
// short or not what the format allows.
bool readJp2Header(const ByteSource& source, Jp2Header& header, std::string& error);

// Checks the declared size against the limits and against the codestream's
// length (kMaxPixelsPerCodedByte): false with the reason.
bool checkJp2Size(const Jp2Header& header, const ReadLimits& limits, std::string& error);

// The bytes OpenJPEG holds to decode the image beyond the file and the grey
// image: its 32-bit samples of every component, twice (the tile's and the
// image's), and its own tables.
uint64_t jp2DecoderBytes(const Jp2Header& header);

}  // namespace talvik::io
