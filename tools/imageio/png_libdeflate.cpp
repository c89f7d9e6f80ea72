// Colour PNGs compressed with libdeflate, for builds that have it: the
// overlays of a batch. Measured on the overlays of 2000 x 2500 prints,
// libdeflate's level 1 on unfiltered rows takes half the time of zlib's
// level 1 for a file 2 % larger. Grey cut-outs stay with libpng and zlib's
// run-length matching, which libdeflate does not outrun on that noise.
//
// The file is written chunk by chunk as the PNG format lays it out:
// signature, IHDR, pHYs when the resolution is known, one IDAT holding the zlib stream of the rows, each with
// its filter byte 0, and IEND.
#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imageio/atomic_file.h"
#include "imageio/codecs.h"

namespace talvik::io::detail {

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

void putBig32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Length, type, data and the CRC of type and data.
bool writeChunk(std::FILE* file, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    putBig32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    putBig32(tail, crc);
    return std::fwrite(head, 1, 8, file) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

}  // namespace

bool writeRgbPngLibdeflate(const std::string& path, const uint8_t* pixels, int width, int height,
                           std::string& error, const Resolution& resolution) {
    const size_t stride = static_cast<size_t>(width) * 3;
    // One chunk holds at most 2^31 - 1 bytes; the rows of the largest image
    // the tools accept stay far below.
    std::vector<uint8_t> rows;
    std::vector<uint8_t> stream;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(1));
    try {
        if (compressor == nullptr) throw std::bad_alloc();
        rows.resize((stride + 1) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            uint8_t* out = rows.data() + static_cast<size_t>(y) * (stride + 1);
            out[0] = 0;  // no filter
            std::memcpy(out + 1, pixels + static_cast<size_t>(y) * stride, stride);
        }
        stream.resize(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    const size_t compressed = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(),
                                                       stream.data(), stream.size());
    rows = std::vector<uint8_t>();
    if (compressed == 0 || compressed > 0x7fffffffu) {
        error = "cannot write PNG: the compressed rows do not fit one chunk";
        return false;
    }
    AtomicFile output;
    if (!output.create(path, error)) return false;
    std::FILE* file = output.stream();
    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, each row's byte
    header[12] = 0;  // not interlaced
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t physical[9];
    putBig32(physical, perMetreFromPpi(resolution.x));
    putBig32(physical + 4, perMetreFromPpi(resolution.y));
    physical[8] = 1;  // the metre
    const bool written = std::fwrite(kSignature, 1, 8, file) == 8 &&
                         writeChunk(file, "IHDR", header, sizeof header) &&
                         (!resolution.known() ||
                          writeChunk(file, "pHYs", physical, sizeof physical)) &&
                         writeChunk(file, "IDAT", stream.data(), compressed) &&
                         writeChunk(file, "IEND", nullptr, 0);
    if (!written) {
        error = systemError("write failed", errno);
        return false;  // the temporary file is removed
    }
    return output.commit(error);
}

}  // namespace talvik::io::detail
