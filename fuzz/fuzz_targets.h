// The bodies of the fuzz targets, as plain functions: the libFuzzer
// programs call them, and the tests replay the seed corpora and every crash
// found (crashers/<target>/) through them without libFuzzer. Each returns 0;
// a broken promise of the library aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talvik::fuzz {

// Segmentation through Talvik_segment2, into a buffer of exactly
// Talvik_maxCutOutBytes. Input: width - 1 and height - 1 as two
// little-endian 16-bit values (taken modulo 2048, or modulo 32767 when bit 1
// of the mode byte is set; the height also modulo 4 * width unless bit 2 is
// set; images above 2^24 pixels are skipped), a mode byte, then the pixels. Mode bit 0 clear: the remaining bytes, repeated,
// are the pixels row by row. Set: two bytes give a small picture's width - 1
// and height - 1, its bytes follow, and it is scaled up to the image size
// (nearest pixel), so that a seed can be a hand in a few thousand bytes.
int segmentationTarget(const uint8_t* data, size_t size);

// Talvik_extract with any corners. Input: a mode byte; then the corners:
// eight raw doubles (mode 0), eight signed 16-bit integers (mode 1), or
// a rotated rectangle from a centre, two half sides, an angle and a jitter
// of the corners (mode 2); then width - 1 and height - 1 as two bytes each
// (modulo 512) and the pixels, repeated.
int extractionTarget(const uint8_t* data, size_t size);

// The tools' image-file readers on the bytes of one file.
int imageReaderTarget(const uint8_t* data, size_t size);

// The JPEG 2000 header check (boxes and SIZ marker) and its memory claim
// on the bytes of one file.
int jp2HeaderTarget(const uint8_t* data, size_t size);

// The C++ interface's calibration reader on any text, and the score of a
// calibration it accepts.
int calibrationTarget(const uint8_t* data, size_t size);

// The WSQ decoder on the bytes of one stream.
int wsqTarget(const uint8_t* data, size_t size);

// The JSON reader and the truth-file reader on the bytes of one file.
int truthReaderTarget(const uint8_t* data, size_t size);

// The ANSI/NIST-ITL transaction reader and the decoding of each image
// record, on the bytes of one file.
int an2kTarget(const uint8_t* data, size_t size);

}  // namespace talvik::fuzz
