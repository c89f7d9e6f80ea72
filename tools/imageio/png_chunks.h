// A PNG file written chunk by chunk as the format lays it out: the
// signature, IHDR, pHYs when the resolution is known, the zlib stream in
// one or more IDAT chunks, IEND. The
// project's own coders hand their stream over piece by piece, so that no
// compressed copy of a whole picture waits in memory. The file appears
// under its name only when finish() succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/atomic_file.h"
#include "imageio/image_io.h"

namespace talvik::io::detail {

class PngChunkFile {
public:
    // Eight bits a sample; channels 1 (grey) or 3 (RGB). False, with the
    // reason, when the file cannot be created or written.
    bool start(const std::string& path, int width, int height, int channels,
               const Resolution& resolution, std::string& error);
    // Part of the zlib stream, as IDAT chunks of at most 1 MiB (any size up
    // to 2^31 - 1 is valid; readers take the stream the same either way).
    bool data(const uint8_t* bytes, size_t size, std::string& error);
    bool finish(std::string& error);

private:
    bool chunk(const char* type, const uint8_t* bytes, size_t size, std::string& error);
    AtomicFile file_;
};

}  // namespace talvik::io::detail
