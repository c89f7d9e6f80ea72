// PNG files whose rows are coded with Huffman codes alone (see
// deflate_huffman.h): the grey cut-outs and the colour overlays of a batch,
// five times faster than zlib's fastest setting for files within a few
// tenths of a percent of its size. The file is written chunk by chunk as
// the PNG format lays it out: signature, IHDR, the zlib stream in IDAT
// chunks, IEND.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageio/atomic_file.h"
#include "imageio/codecs.h"
#include "imageio/deflate_huffman.h"

namespace talvik::io::detail {

namespace {

// IDAT chunks of at most 1 MiB: any size up to 2^31 - 1 is valid, and
// readers take the stream the same either way.
constexpr size_t kChunkBytes = size_t{1} << 20;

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
    uLong crc = crc32(0L, head + 4, 4);
    if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    putBig32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head, 1, 8, file) == 8 &&
           (size == 0 || std::fwrite(data, 1, size, file) == size) &&
           std::fwrite(tail, 1, 4, file) == 4;
}

}  // namespace

bool writePngHuffman(const std::string& path, const uint8_t* pixels, int width, int height,
                     int channels, std::string& error, const Resolution& resolution) {
    std::vector<uint8_t> stream;
    try {
        // Colour overlays keep their rows unfiltered: the drawn shapes are
        // flat, and "sub" on them only spreads the codes.
        const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
        deflateRowsHuffman(pixels, width, height, channels, stride, channels == 1, stream);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;                      // bits per sample
    header[9] = channels == 1 ? 0 : 2;  // grey or RGB
    header[10] = 0;                     // deflate
    header[11] = 0;                     // the five filter types
    header[12] = 0;                     // not interlaced
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    AtomicFile file;
    if (!file.create(path, error)) return false;
    std::FILE* out = file.stream();
    uint8_t physical[9];
    putBig32(physical, perMetreFromPpi(resolution.x));
    putBig32(physical + 4, perMetreFromPpi(resolution.y));
    physical[8] = 1;  // the metre
    bool ok = std::fwrite(kSignature, 1, 8, out) == 8 && writeChunk(out, "IHDR", header, 13) &&
              (!resolution.known() || writeChunk(out, "pHYs", physical, sizeof physical));
    for (size_t at = 0; ok && at < stream.size(); at += kChunkBytes)
        ok = writeChunk(out, "IDAT", stream.data() + at, std::min(kChunkBytes, stream.size() - at));
    ok = ok && writeChunk(out, "IEND", nullptr, 0);
    if (!ok) {
        error = systemError("write failed", errno);
        return false;  // the temporary file is removed
    }
    return file.commit(error);
}

}  // namespace talvik::io::detail
