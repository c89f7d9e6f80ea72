/*
 * Continues a running Adler-32 or CRC-32 over a block of bytes, with libdeflate where the build
 * has it and zlib otherwise. The result can be passed back in as `sum`, so data may arrive in
 * several calls.
 */
#include "imageio/checksums.h"

#include <algorithm>

#if defined(TALVIK_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace talvik::io::detail {

#if defined(TALVIK_HAVE_LIBDEFLATE)

uint32_t adler32Of(uint32_t sum, const uint8_t* data, size_t size) {
    return libdeflate_adler32(sum, data, size);
}

uint32_t crc32Of(uint32_t sum, const uint8_t* data, size_t size) {
    return libdeflate_crc32(sum, data, size);
}

#else

namespace {
// zlib counts bytes in 32 bits.
constexpr size_t kPiece = size_t{1} << 30;
}  // namespace

uint32_t adler32Of(uint32_t sum, const uint8_t* data, size_t size) {
    uLong value = sum;
    // A block of 2.5 GiB goes in as 1, 1 and 0.5 GiB; size 0 returns `sum` unchanged.
    for (size_t at = 0; at < size; at += kPiece)
        value = adler32(value, data + at, static_cast<uInt>(std::min(kPiece, size - at)));
    return static_cast<uint32_t>(value);
}

uint32_t crc32Of(uint32_t sum, const uint8_t* data, size_t size) {
    uLong value = sum;
    for (size_t at = 0; at < size; at += kPiece)
        value = crc32(value, data + at, static_cast<uInt>(std::min(kPiece, size - at)));
    return static_cast<uint32_t>(value);
}

#endif

}  // namespace talvik::io::detail
