/*
 * Wraps an already compressed zlib stream in PNG framing and compresses nothing itself. Callers
 * run start() once, data() for each piece in stream order, then finish(), since the order of calls
 * is the order of chunks in the file. All three write through chunk() to the one stream of file_,
 * and the first failure fills error and returns false.
 */
#include "imageio/png_chunks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imageio/checksums.h"
#include "imageio/codecs.h"

namespace talvik::io::detail {

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

// PNG integers are big-endian whatever the host: a length of 1048576 becomes 00 10 00 00.
void putBig32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

}  // namespace

// Length, type, data and the CRC of type and data.
bool PngChunkFile::chunk(const char* type, const uint8_t* bytes, size_t size, std::string& error) {
    uint8_t head[8];
    putBig32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    // The CRC starts at the type, leaving out the four length bytes, and then runs on over the
    // data.
    uint32_t crc = crc32Of(0, head + 4, 4);
    if (size > 0) crc = crc32Of(crc, bytes, size);
    uint8_t tail[4];
    putBig32(tail, crc);
    std::FILE* out = file_.stream();
    if (std::fwrite(head, 1, 8, out) == 8 && (size == 0 || std::fwrite(bytes, 1, size, out) == size) &&
        std::fwrite(tail, 1, 4, out) == 4)
        return true;
    error = systemError("write failed", errno);
    return false;  // the temporary file is removed with file_
}

bool PngChunkFile::start(const std::string& path, int width, int height, int channels,
                         const Resolution& resolution, std::string& error) {
    if (!file_.create(path, error)) return false;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::fwrite(kSignature, 1, 8, file_.stream()) != 8) {
        error = systemError("write failed", errno);
        return false;
    }
    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;                      // bits per sample
    header[9] = channels == 1 ? 0 : 2;  // grey or RGB
    header[10] = 0;                     // deflate
    header[11] = 0;                     // the five filter types, each row's byte
    header[12] = 0;                     // not interlaced
    if (!chunk("IHDR", header, sizeof header, error)) return false;
    // pHYs must precede the first IDAT, so it is written here, before data() can run.
    if (!resolution.known()) return true;
    uint8_t physical[9];
    putBig32(physical, perMetreFromPpi(resolution.x));
    putBig32(physical + 4, perMetreFromPpi(resolution.y));
    physical[8] = 1;  // the metre
    return chunk("pHYs", physical, sizeof physical, error);
}

bool PngChunkFile::data(const uint8_t* bytes, size_t size, std::string& error) {
    // Cuts may fall anywhere in the stream: 2.5 MiB gives chunks of 1, 1 and 0.5 MiB, and size 0
    // writes none.
    for (size_t at = 0; at < size; at += kChunkBytes)
        if (!chunk("IDAT", bytes + at, std::min(kChunkBytes, size - at), error)) return false;
    return true;
}

bool PngChunkFile::finish(std::string& error) {
    // A failed IEND skips the commit, so error keeps the write's reason.
    return chunk("IEND", nullptr, 0, error) && file_.commit(error);
}

}  // namespace talvik::io::detail
