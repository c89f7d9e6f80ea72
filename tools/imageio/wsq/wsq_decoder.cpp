/*
 * Turns a WSQ stream into an 8-bit grey image, or reads just its size and resolution. Both entry
 * points parse the segments up to the frame header with the same helper. The decoder then checks
 * the frame against its limits, lays out the subbands, decodes the blocks into integers,
 * dequantizes these into a float plane and synthesizes the pixels from it. One ByteReader and one
 * Tables object pass from the header stage to the block stage, so the order is fixed: blocks are
 * read from where the header ended, with the tables gathered so far.
 */
#include "imageio/wsq/wsq_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imageio/codecs.h"
#include "imageio/wsq/wsq_dequantize.h"
#include "imageio/wsq/wsq_huffman.h"
#include "imageio/wsq/wsq_subbands.h"
#include "imageio/wsq/wsq_synthesis.h"
#include "imageio/wsq/wsq_tables.h"

namespace talvik::io {

using namespace wsq;

// The null and size tests come first, so a shorter buffer is refused before a byte of it is
// touched.
bool hasWsqSignature(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xA0 || data[2] != 0xFF) return false;
    const uint8_t next = data[3];
    return next == 0xA2 || next == 0xA4 || next == 0xA5 || next == 0xA6 || next == 0xA8;
}

// For 500 x 500 pixels and a stream of 20000 bytes: 2000000 + 16000 + 20000 + 1048576 = 3084576.
uint64_t wsqDecoderBytes(uint64_t width, uint64_t height, uint64_t streamBytes) {
    // Two bytes a pixel for the integers and four for the plane, while the
    // blocks are read; then the plane and a quarter of it for the joins.
    return width * height * 8 + (width + height) * 16 + streamBytes + (uint64_t{1} << 20);
}

namespace {

// The first comment that is a NISTCOM, from SOI to the first block, each
// segment skipped by its length.
int findPpi(const uint8_t* data, size_t size) {
    // A reader of its own, so the search starts at SOI again and the caller's position does not
    // move.
    ByteReader in(data, size);
    uint16_t marker = 0;
    if (!in.u16(marker) || marker != kSoi) return -1;
    for (;;) {
        uint16_t length = 0;
        if (!in.u16(marker) || marker < kSoi || marker > kCom || marker == kSob) return -1;
        // The length counts its own two bytes: 2 means an empty segment, and anything less would
        // make length - 2u wrap around.
        if (!in.u16(length) || length < 2 || in.remaining() < length - 2u) return -1;
        if (marker == kCom && length - 2u >= 8 && std::memcmp(in.position(), "NIST_COM", 8) == 0)
            return nistcomPpi(in.position(), length - 2u);
        in.skip(length - 2u);
    }
}

// Up to the frame header: the tables before it and the frame.
bool readHeader(ByteReader& in, Tables& tables, Frame& frame, std::string& error) {
    uint16_t marker = 0;
    if (!in.u16(marker) || marker != kSoi) {
        error = "not a WSQ file (no SOI marker)";
        return false;
    }
    if (!readMarker(in, kSof, marker, error)) return false;
    // Each round consumes the segment of the marker in hand and fetches the next marker, so the
    // loop ends just past SOF, where readFrame starts.
    while (marker != kSof) {
        if (!readTableSegment(marker, in, tables, error) || !readMarker(in, kSof, marker, error))
            return false;
    }
    if (!readFrame(in, frame, error)) return false;
    if (frame.width == 0 || frame.height == 0) {
        error = "WSQ frame without pixels";
        return false;
    }
    return true;
}

// The blocks: tables may come before each; the data of one block ends at
// a marker, which starts the next block, or comments and the end.
bool decodeBlocks(ByteReader& in, Tables& tables, const Subbands& subbands,
                  std::vector<int16_t>& coefficients, std::string& error) {
    uint16_t marker = 0;
    if (!readMarker(in, kSob, marker, error)) return false;
    // Runs on over all blocks: decodeBlock gets the same count and the same buffer start each
    // time, so a block continues where the one before ended.
    size_t count = 0;
    size_t capacity = 0;
    bool started = false;
    HuffmanDecoder decoder;
    std::vector<uint8_t> scratch;
    for (;;) {
        while (marker != kSob) {
            if (!readTableSegment(marker, in, tables, error) || !readMarker(in, kSob, marker, error))
                return false;
        }
        // The buffer is sized once, at the first block, because its capacity depends on the
        // quantisation table, which may come as late as just before that block.
        if (!started) {
            if (!tables.quantization.defined) {
                error = "WSQ block without a quantisation table";
                return false;
            }
            capacity = coefficientCapacity(subbands, tables.quantization);
            coefficients.resize(capacity);
            started = true;
        }
        uint16_t length = 0;
        uint8_t table = 0;
        if (!in.u16(length) || !in.u8(table)) {
            error = "truncated WSQ data";
            return false;
        }
        if (table >= kHuffmanTables || !tables.huffman[table].defined) {
            error = "WSQ block with an undefined Huffman table";
            return false;
        }
        // Rebuilt for each block, as a block names its own table and a segment in between may have
        // redefined it.
        if (!decoder.build(tables.huffman[table], error)) return false;
        // Leaves in marker the one that ended the data; the checks below and the next round go on
        // from it without reading it again.
        if (!decodeBlock(in, decoder, coefficients.data(), capacity, count, marker, scratch, error))
            return false;
        // Comments may follow the last block.
        while (marker == kCom) {
            if (!readTableSegment(marker, in, tables, error)) return false;
            if (!in.u16(marker)) {
                error = "truncated WSQ data";
                return false;
            }
        }
        if (marker == kEoi) break;
        if (marker != kDtt && marker != kDqt && marker != kDht && marker != kSob) {
            error = "bad WSQ marker in the coded data";
            return false;
        }
    }
    // A table after the first block that codes other subbands would leave
    // the integers in the wrong places.
    if (capacity != coefficientCapacity(subbands, tables.quantization)) {
        error = "WSQ quantisation table changed between blocks";
        return false;
    }
    // Can only be judged after the end marker, since the subbands may be spread over several
    // blocks.
    if (count < codedCoefficients(subbands, tables.quantization)) {
        error = "WSQ data ends before the last subband";
        return false;
    }
    return true;
}

}  // namespace

bool readWsqInfo(const uint8_t* data, size_t size, WsqInfo& info, std::string& error) {
    info = WsqInfo{};
    if (data == nullptr) {
        error = "empty file";
        return false;
    }
    ByteReader in(data, size);
    Tables tables;
    Frame frame;
    if (!readHeader(in, tables, frame, error)) return false;
    info.width = frame.width;
    info.height = frame.height;
    // Scans from the start of the data, so a comment between the frame header and the first block
    // is found too.
    info.ppi = findPpi(data, size);
    return true;
}

ReadResult decodeWsq(const uint8_t* data, size_t size, const ReadLimits& limits, WsqInfo* info) {
    ReadResult result;
    if (info != nullptr) *info = WsqInfo{};
    if (data == nullptr || size == 0) {
        result.error = "empty file";
        return result;
    }
    ByteReader in(data, size);
    Tables tables;
    Frame frame;
    if (!readHeader(in, tables, frame, result.error)) return result;
    if (info != nullptr) {
        info->width = frame.width;
        info->height = frame.height;
        info->ppi = findPpi(data, size);
    }
    const uint64_t pixels = static_cast<uint64_t>(frame.width) * static_cast<uint64_t>(frame.height);
    if (!detail::checkImageSize(static_cast<uint64_t>(frame.width), static_cast<uint64_t>(frame.height),
                                limits, result.error))
        return result;
    // A stream of 20000 bytes may claim up to 4000000 pixels: 2000 x 2000 passes, 2001 x 2000 is
    // refused.
    if (pixels > kWsqMaxPixelsPerByte * size) {
        result.error = "WSQ frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                       " too large for a stream of " + std::to_string(size) + " bytes";
        return result;
    }
    // The added pixels are the grey result at one byte each, which wsqDecoderBytes leaves out.
    if (!detail::checkCodestreamMemory("WSQ frame", frame.width, frame.height, size,
                                       wsqDecoderBytes(frame.width, frame.height, size) + pixels,
                                       result.error))
        return result;
    try {
        const Subbands subbands = layoutSubbands(frame.width, frame.height);
        std::vector<int16_t> coefficients;
        if (!decodeBlocks(in, tables, subbands, coefficients, result.error)) return result;
        // Checked only now because the transform table may also stand between blocks.
        if (!tables.transform.defined) {
            result.error = "WSQ data without a transform table";
            return result;
        }
        // The floats start uninitialised, so dequantize has to set whatever synthesize reads.
        std::unique_ptr<float[]> plane(new float[static_cast<size_t>(pixels)]);
        dequantize(coefficients.data(), subbands, tables.quantization, plane.get(), frame.width);
        // Assigning an empty vector gives the memory back before the image is allocated; clear()
        // would keep it.
        coefficients = std::vector<int16_t>();
        if (!detail::allocateGrey(result.image, frame.width, frame.height, result.error)) return result;
        if (!synthesize(plane.get(), frame.width, subbands, tables.transform, frame.shift,
                        frame.scale, result.image.pixels.data(), result.error)) {
            // Drops the partly written pixels, so a failed decode returns no image.
            result.image = GreyImage{};
            return result;
        }
    } catch (const std::bad_alloc&) {
        // Starts afresh to release what the result already held; info keeps the size and PPI
        // stored earlier.
        result = ReadResult{};
        result.error = "out of memory";
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace talvik::io
