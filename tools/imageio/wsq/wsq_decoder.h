// WSQ files (the FBI's Wavelet Scalar Quantization of 8-bit grey prints)
// in, 8-bit grey out, with the arithmetic of the reference decoder so that
// every pixel is the one it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/image_io.h"

namespace talvik::io {

// A WSQ stream starts with its SOI marker (FF A0) and then a table, a
// comment or the frame header (FF A2, FF A4 to FF A6, FF A8).
bool hasWsqSignature(const uint8_t* data, size_t size);

struct WsqInfo {
    int width = 0;
    int height = 0;
    int ppi = -1;  // from the NISTCOM comment; -1 when there is none or it gives none
};

// The frame size and the NISTCOM PPI from the segments before the first
// block, without decoding: false, with the reason, for a stream that does
// not get that far.
bool readWsqInfo(const uint8_t* data, size_t size, WsqInfo& info, std::string& error);

// A WSQ image is lossy: its size is not bounded by the file's, so more
// pixels than this for each byte of the stream are refused as damage
// (prints compress 10 to 30 times, 8 to 25 pixels a byte).
inline constexpr uint64_t kWsqMaxPixelsPerByte = 200;

// The decoder's own memory beyond the stream and the grey image: the coded
// integers, the float plane and a quarter of another, the stream's
// unstuffed bytes.
uint64_t wsqDecoderBytes(uint64_t width, uint64_t height, uint64_t streamBytes);

// Decodes a whole stream. With `info`, its size and PPI are stored there
// whenever the header was read, also when the decoding then fails. With the
// format's 9/7 filters a side must be 49 pixels at least: below that the
// smallest subbands are shorter than the filters' reach, and the stream is
// refused ("WSQ image too small for its transform"). Filters of even length
// (allowed by the format, used by no encoder) are refused too.
ReadResult decodeWsq(const uint8_t* data, size_t size, const ReadLimits& limits, WsqInfo* info = nullptr);

}  // namespace talvik::io
