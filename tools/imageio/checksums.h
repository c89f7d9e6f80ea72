// The two checksums of a PNG file: Adler-32 at the end of the zlib stream
// and CRC-32 after each chunk. libdeflate computes them ten and two times
// faster than zlib (4 ms of a 2000 x 2500 colour picture's 15 MB against
// 0.4 ms); builds without it use zlib's. Both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvik::io::detail {

// The checksum of the bytes continued from `sum` (1 and 0 start them).
uint32_t adler32Of(uint32_t sum, const uint8_t* data, size_t size);
uint32_t crc32Of(uint32_t sum, const uint8_t* data, size_t size);

}  // namespace talvik::io::detail
