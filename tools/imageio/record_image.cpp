// A record's image: its signature checked against the compression code,
// its size read from its own header, its pixels through the image readers.
#include "imageio/record_image.h"

#include <cstring>
#include <new>

#include "imageio/byte_source.h"
#include "imageio/codec_table.h"
#include "imageio/codecs.h"
#include "imageio/jp2_header.h"

namespace talvik::io::an2k {

namespace {

int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The format the bytes start like, as the codec table names it and the
// image readers would take it; nullptr for none with a decoder.
const char* formatName(const uint8_t* data, size_t size) {
    const Codec* codec = codecOf(data, size);
    return codec != nullptr && codec->decode != nullptr ? codec->name : nullptr;
}

bool isFormat(const uint8_t* data, size_t size, const char* name) {
    const char* format = formatName(data, size);
    return format != nullptr && std::strcmp(format, name) == 0;
}

// The format the compression code names, as the codec table names it;
// nullptr for uncompressed and unknown codes.
const char* formatOfCompression(Compression compression) {
    switch (compression) {
        case Compression::Wsq: return "WSQ";
        case Compression::JpegBaseline:
        case Compression::JpegLossless: return "JPEG";
        case Compression::Jpeg2000:
        case Compression::Jpeg2000Lossless: return "JPEG 2000";
        case Compression::Png: return "PNG";
        case Compression::None:
        case Compression::Unknown: break;
    }
    return nullptr;
}

// Walks the markers of a WSQ or JPEG stream to its frame header. WSQ's
// frame (FFA2) holds the height before the width after two bytes; JPEG's
// (FFC0 to FFCF but C4, C8, CC) the precision byte, then height and width.
bool markerStreamSize(const uint8_t* data, size_t size, bool wsq, int& width, int& height) {
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = static_cast<size_t>(be16(data + at + 2));
        const bool frame = wsq ? marker == 0xA2
                               : marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                     marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The width's last byte: WSQ's is the sixth after the length,
            // JPEG's the fifth.
            if (length < 7 || at + 4 + (wsq ? 6 : 5) > size) return false;
            const uint8_t* p = data + at + 4;
            height = wsq ? be16(p + 2) : be16(p + 1);
            width = wsq ? be16(p + 4) : be16(p + 3);
            return true;
        }
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

// The JP2 boxes or the bare codestream's SIZ marker, as the reader checks
// them.
bool jpeg2000Size(const uint8_t* data, size_t size, int& width, int& height) {
    Jp2Header header;
    std::string error;
    if (!readJp2Header(ByteSource(data, size), header, error) || header.width > 0x7FFFFFFF ||
        header.height > 0x7FFFFFFF)
        return false;
    width = static_cast<int>(header.width);
    height = static_cast<int>(header.height);
    return true;
}

}  // namespace

bool recordImageSize(const Record& record, int& width, int& height) {
    const uint8_t* data = record.data;
    const size_t size = record.dataSize;
    if (data == nullptr) return false;
    if (record.compression == Compression::None) {
        width = record.width;
        height = record.height;
        return width > 0 && height > 0;
    }
    if (isFormat(data, size, "WSQ")) return markerStreamSize(data, size, true, width, height);
    if (isFormat(data, size, "JPEG")) return markerStreamSize(data, size, false, width, height);
    if (isFormat(data, size, "PNG")) {
        if (size < 24) return false;
        const uint32_t w = be32(data + 16), h = be32(data + 20);
        if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
    if (isFormat(data, size, "JPEG 2000")) return jpeg2000Size(data, size, width, height);
    return false;
}

RecordImage decodeRecordImage(const Record& record, const ReadLimits& limits) {
    RecordImage out;
    out.ppiX = record.ppiX;
    out.ppiY = record.ppiY;
    ReadResult& read = out.read;
    if (!record.error.empty()) {
        read.error = record.error;
        return out;
    }
    if (!record.image || record.data == nullptr) {
        read.error = "not an image record";
        return out;
    }
    if (record.compression == Compression::Unknown) {
        read.error = "compression code '" + record.compressionCode + "' is not one this tool reads";
        return out;
    }
    // The image must be what its code says, as the readers would take it.
    const char* expected = formatOfCompression(record.compression);
    if (expected != nullptr && !isFormat(record.data, record.dataSize, expected)) {
        const char* held = formatName(record.data, record.dataSize);
        read.error = std::string("the compression code says ") + compressionName(record.compression) +
                     " and the image field holds " +
                     (held != nullptr ? std::string("a ") + held + " image" : "no image this tool knows") +
                     " (no " + expected + " signature)";
        return out;
    }
    if (record.compression == Compression::None) {
        if (record.bitsPerPixel != 8) {
            read.error = "uncompressed images of " + std::to_string(record.bitsPerPixel) +
                         " bits per pixel are not read";
            return out;
        }
        if (!detail::checkImageSize(static_cast<uint64_t>(record.width),
                                    static_cast<uint64_t>(record.height), limits, read.error)) {
            return out;
        }
        const size_t count = static_cast<size_t>(record.width) * static_cast<size_t>(record.height);
        if (record.dataSize < count) {
            read.error = "uncompressed image of " + std::to_string(record.width) + " x " +
                         std::to_string(record.height) + " needs " + std::to_string(count) +
                         " bytes; the record holds " + std::to_string(record.dataSize);
            return out;
        }
        if (record.dataSize > count) {
            out.warnings.push_back(std::to_string(record.dataSize - count) +
                                   " bytes after the uncompressed image, ignored");
        }
        if (!detail::allocateGrey(read.image, record.width, record.height, read.error)) return out;
        std::memcpy(read.image.pixels.data(), record.data, count);
        read.ok = true;
        return out;
    }
    // The image's own header, checked against the limits before decoding.
    int width = 0;
    int height = 0;
    if (recordImageSize(record, width, height) &&
        !detail::checkImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits,
                                read.error)) {
        return out;
    }
    read = decodeImage(record.data, record.dataSize, limits);
    if (!read.ok) return out;
    if ((record.width > 0 && record.width != read.image.width) ||
        (record.height > 0 && record.height != read.image.height)) {
        out.warnings.push_back("the record's fields say " + std::to_string(record.width) + " x " +
                               std::to_string(record.height) + ", the image inside is " +
                               std::to_string(read.image.width) + " x " +
                               std::to_string(read.image.height) + "; the image's size is used");
    }
    return out;
}

}  // namespace talvik::io::an2k
