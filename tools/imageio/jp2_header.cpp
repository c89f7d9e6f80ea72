/*
 * Works out a JPEG 2000 image's size, sample format, resolution and codestream position from
 * header bytes alone, and judges whether decoding it fits the limits. readJp2Header takes a bare
 * codestream straight to readSiz; for a boxed file it walks the top-level boxes with readBox,
 * descends into jp2h, and hands the extent of jp2c to readSiz. Both paths fill one Jp2Header,
 * which must be complete before checkJp2Size or jp2DecoderBytes uses it. claimJp2 runs the whole
 * sequence itself and reports either numbers or a refusal.
 */
#include "imageio/jp2_header.h"

#include <cmath>

#include "imageio/byte_source.h"
#include "imageio/codecs.h"
#include "imageio/image_claim.h"

namespace talvik::io {

namespace {

// Packs four characters big-endian, the order big32 reads them in, so "jp2h" becomes 0x6a703268
// and compares directly with a type from the file. The array of five admits exactly four
// characters and the terminator, so short names need their trailing spaces, as in "res ".
constexpr uint32_t box(const char (&type)[5]) {
    return (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
           (uint32_t(uint8_t(type[2])) << 8) | uint32_t(uint8_t(type[3]));
}

uint32_t big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t big32(const uint8_t* p) { return (big16(p) << 16) | big16(p + 2); }

// Boxes are walked within [begin, end); a file holds few, and a walk that
// meets more than this many is refused rather than left to run.
constexpr int kMaxBoxes = 4096;

struct Box {
    uint32_t type = 0;
    uint64_t content = 0;  // where its content starts
    // One past the box's last byte, which is also where the next box starts.
    uint64_t end = 0;
};

// The box at `at`, which must end by `end`. False with the reason.
bool readBox(const ByteSource& source, uint64_t at, uint64_t end, Box& out, std::string& error) {
    uint8_t head[16];
    // The subtraction is unsigned, so callers must pass `at` no greater than `end`; their loops
    // call this only while `at` is below it.
    if (end - at < 8 || !source.read(at, head, 8)) {
        error = "truncated JPEG 2000 data";
        return false;
    }
    uint64_t length = big32(head);
    out.type = big32(head + 4);
    out.content = at + 8;
    // A length of 1 means the real length follows as 64 bits, making the header 16 bytes instead
    // of 8.
    if (length == 1) {
        if (end - at < 16 || !source.read(at + 8, head + 8, 8)) {
            error = "truncated JPEG 2000 data";
            return false;
        }
        length = (uint64_t{big32(head + 8)} << 32) | big32(head + 12);
        out.content = at + 16;
        if (length < 16) {
            error = "corrupt JPEG 2000 data (a box shorter than its header)";
            return false;
        }
    } else if (length == 0) {
        // Within a parent box `end` is the parent's end, so a zero length there stops at the
        // parent.
        length = end - at;  // to the end of the file
    } else if (length < 8) {
        error = "corrupt JPEG 2000 data (a box shorter than its header)";
        return false;
    }
    // Comparing with the remaining space, rather than adding to `at`, keeps a huge 64-bit length
    // from wrapping around. As length is at least the header's size by now, each box moves the
    // walk forward.
    if (length > end - at) {
        error = "truncated JPEG 2000 data (a box runs past the end of the file)";
        return false;
    }
    out.end = at + length;
    return true;
}

// N / D * 10^E grid points per metre, from a resc or resd box: vertical
// first, then horizontal.
bool readResolutionBox(const ByteSource& source, const Box& box, Resolution& resolution) {
    uint8_t bytes[10];
    if (box.end - box.content < 10 || !source.read(box.content, bytes, 10)) return false;
    // A zero numerator or denominator gives 0, so nothing is divided by zero. For example 11811 /
    // 100 with exponent 2 is 11811 points per metre, about 300 per inch.
    auto value = [](uint32_t n, uint32_t d, int8_t e) {
        if (n == 0 || d == 0) return 0.0;
        return detail::ppiFromPerMetre(static_cast<double>(n) / d * std::pow(10.0, e));
    };
    // Both fractions come first and the two exponents last, at bytes 8 and 9. The exponents are
    // signed: 0xfe means -2.
    resolution.y = value(big16(bytes), big16(bytes + 2), static_cast<int8_t>(bytes[8]));
    resolution.x = value(big16(bytes + 4), big16(bytes + 6), static_cast<int8_t>(bytes[9]));
    if (!resolution.known()) resolution = {};
    return resolution.known();
}

bool readJp2HeaderBox(const ByteSource& source, const Box& parent, Jp2Header& header,
                      std::string& error) {
    Resolution capture;
    Resolution display;
    uint64_t at = parent.content;
    for (int count = 0; at < parent.end; ++count) {
        Box child;
        if (count > kMaxBoxes || !readBox(source, at, parent.end, child, error)) {
            // readBox gives its own reason; the box limit gives none, so it is filled in here.
            if (error.empty()) error = "corrupt JPEG 2000 data (too many boxes)";
            return false;
        }
        if (child.type == box("pclr")) header.palette = true;
        if (child.type == box("colr")) {
            uint8_t bytes[7];
            // Only method 1 carries an enumerated colour space, in the four bytes after the three
            // leading ones. Other methods leave the field as it was.
            if (child.end - child.content >= 7 && source.read(child.content, bytes, 7) && bytes[0] == 1)
                header.colourSpace = big32(bytes + 3);
        }
        // This box holds boxes of its own, of which at most four are looked at. A damaged child
        // box fails the file, but an unusable resolution value is merely ignored.
        if (child.type == box("res ")) {
            uint64_t inner = child.content;
            for (int n = 0; inner < child.end && n < 4; ++n) {
                Box resolution;
                if (!readBox(source, inner, child.end, resolution, error)) return false;
                if (resolution.type == box("resc")) readResolutionBox(source, resolution, capture);
                if (resolution.type == box("resd")) readResolutionBox(source, resolution, display);
                inner = resolution.end;
            }
        }
        at = child.end;
    }
    header.resolution = capture.known() ? capture : display;
    return true;
}

// SOC, then SIZ: the reference grid, the image offset, the tiles and each
// component's precision and sampling.
bool readSiz(const ByteSource& source, Jp2Header& header, std::string& error) {
    uint8_t bytes[42];
    if (header.codestreamBytes < sizeof bytes ||
        !source.read(header.codestreamOffset, bytes, sizeof bytes)) {
        error = "truncated JPEG 2000 data";
        return false;
    }
    if (big16(bytes) != 0xff4f || big16(bytes + 2) != 0xff51) {
        error = "corrupt JPEG 2000 data (no SIZ marker at the start of the codestream)";
        return false;
    }
    const uint32_t length = big16(bytes + 4);
    const uint64_t xsiz = big32(bytes + 8);
    const uint64_t ysiz = big32(bytes + 12);
    const uint64_t xosiz = big32(bytes + 16);
    const uint64_t yosiz = big32(bytes + 20);
    const uint32_t components = big16(bytes + 40);
    // The length counts itself and 3 bytes per component but not the marker: 41 for one component,
    // 47 for three. An offset at or beyond the grid's extent would make the subtractions below
    // wrap or give an empty image.
    if (components == 0 || components > 16384 || length != 38 + 3 * components ||
        xosiz >= xsiz || yosiz >= ysiz) {
        error = "corrupt JPEG 2000 data (SIZ marker)";
        return false;
    }
    // The 4 bytes are the two markers. Without this test the component loop could read past the
    // codestream box into whatever follows it.
    if (header.codestreamBytes < 4 + uint64_t{length}) {
        error = "truncated JPEG 2000 data";
        return false;
    }
    header.width = xsiz - xosiz;
    header.height = ysiz - yosiz;
    header.components = components;
    for (uint32_t c = 0; c < components; ++c) {
        uint8_t component[3];
        if (!source.read(header.codestreamOffset + 42 + 3 * uint64_t{c}, component, 3)) {
            error = "truncated JPEG 2000 data";
            return false;
        }
        // The low seven bits hold the precision minus one and the top bit the sign: 0x07 is 8 bits
        // unsigned, 0x87 is 8 bits signed.
        const uint32_t bits = (component[0] & 0x7f) + 1;
        if (bits > 38 || component[1] == 0 || component[2] == 0) {
            error = "corrupt JPEG 2000 data (SIZ marker)";
            return false;
        }
        if (c == 0) {
            header.bits = bits;
            header.isSigned = (component[0] & 0x80) != 0;
        }
        if (component[1] != 1 || component[2] != 1) header.subsampled = true;
    }
    return true;
}

}  // namespace

bool readJp2Header(const ByteSource& source, Jp2Header& header, std::string& error) {
    // Palette, colour space and resolution are set only when their boxes turn up, so values from
    // an earlier file must be cleared first.
    header = Jp2Header{};
    uint8_t start[12];
    if (!source.read(0, start, 4)) {
        error = "truncated JPEG 2000 data";
        return false;
    }
    // The SOC and SIZ markers back to back mean there are no boxes, and the whole source is the
    // codestream.
    if (big32(start) == 0xff4fff51) {
        header.codestreamOffset = 0;
        header.codestreamBytes = source.size();
        return readSiz(source, header, error);
    }
    header.boxed = true;
    // The signature box, then the file type box, then the others in any
    // order up to the codestream box (ISO/IEC 15444-1 annex I).
    uint64_t at = 0;
    bool sawHeader = false;
    for (int count = 0; at < source.size(); ++count) {
        Box current;
        if (count > kMaxBoxes) {
            error = "corrupt JPEG 2000 data (too many boxes)";
            return false;
        }
        if (!readBox(source, at, source.size(), current, error)) return false;
        if (count == 0 && current.type != box("jP  ")) {
            error = "corrupt JPEG 2000 data (no signature box)";
            return false;
        }
        if (count == 1 && current.type != box("ftyp")) {
            error = "corrupt JPEG 2000 data (no file type box)";
            return false;
        }
        if (current.type == box("jp2h")) {
            if (!readJp2HeaderBox(source, current, header, error)) return false;
            sawHeader = true;
        }
        if (current.type == box("jp2c")) {
            // jp2h has to come first because the walk ends at the codestream, and a later header
            // would never be read.
            if (!sawHeader) {
                error = "corrupt JPEG 2000 data (the codestream comes before the JP2 header)";
                return false;
            }
            header.codestreamOffset = current.content;
            header.codestreamBytes = current.end - current.content;
            return readSiz(source, header, error);
        }
        at = current.end;
    }
    error = "truncated JPEG 2000 data (no codestream)";
    return false;
}

bool checkJp2Size(const Jp2Header& header, const ReadLimits& limits, std::string& error) {
    if (!detail::checkImageSize(header.width, header.height, limits, error)) return false;
    if (header.width * header.height > header.codestreamBytes * detail::kMaxPixelsPerCodedByte) {
        error = "JPEG 2000 too large for its data (" + std::to_string(header.width) + " x " +
                std::to_string(header.height) + " pixels from a codestream of " +
                std::to_string(header.codestreamBytes) + " bytes; at most " +
                std::to_string(detail::kMaxPixelsPerCodedByte) + " pixels a byte)";
        return false;
    }
    // jp2DecoderBytes leaves out the grey image, so its one byte per pixel is added here.
    return detail::checkCodestreamMemory("JPEG 2000", header.width, header.height,
                                         header.codestreamBytes,
                                         jp2DecoderBytes(header) + header.width * header.height,
                                         error);
}

uint64_t jp2DecoderBytes(const Jp2Header& header) {
    // Expects dimensions that have already been checked, as both callers do, since the product of
    // three factors is taken as it is. A 1000 x 1000 image of 3 components with a 500000-byte
    // codestream gives 24000000 + 500000 + 4194304 = 28694304 bytes.
    const uint64_t samples = header.width * header.height * header.components;
    return samples * 4 * 2 + header.codestreamBytes + (uint64_t{4} << 20);
}

namespace detail {

void claimJp2(const ByteSource& source, const uint8_t*, size_t, ImageClaim& claim) {
    Jp2Header header;
    std::string error;
    const uint64_t side = static_cast<uint64_t>(kMaxImageSide);
    // The sides are tested before they are multiplied. The reason for a failure is dropped; the
    // claim records only that the file was refused, and its sizes stay unset.
    if (!readJp2Header(source, header, error) || header.width > side || header.height > side ||
        header.width * header.height > header.codestreamBytes * kMaxPixelsPerCodedByte) {
        claim.refused = true;
        return;
    }
    claim.width = header.width;
    claim.height = header.height;
    claim.decoderBytes = jp2DecoderBytes(header);
    claim.known = true;
}

}  // namespace detail

}  // namespace talvik::io
