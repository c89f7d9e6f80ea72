// The image formats, listed once: what every reader, writer, message and
// the folder walk learn about a format comes from its entry here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/image_io.h"

namespace talvik::io {

struct ImageClaim;
class ByteSource;

struct Codec {
    // As messages and `talvik info` name it.
    const char* name;
    // The format's word where a format is chosen (--palm-format, convert),
    // for a format that is written; nullptr otherwise.
    const char* key;
    // File name extensions, lower case, the written one first; nullptr ends
    // the list.
    const char* extensions[5];
    // How many of them, from the first, name a file the writer makes.
    int writtenExtensions;
    // The first bytes (at most 18 are looked at). A file shorter than the
    // signature that starts like it is reported as cut short.
    bool (*recognise)(const uint8_t* data, size_t size);
    const char* signature;
    size_t signatureLength;
    // Nullptr when this build reads the format; otherwise the reason, for
    // example "built without libtiff". A format with no decoder at all is
    // recognised only to be named when it is refused.
    const char* missing;
    // The size and the decoder's memory from the header alone (image_claim.h);
    // nullptr where nothing is claimed.
    void (*claim)(const ByteSource& source, const uint8_t* head, size_t length, ImageClaim& claim);
    ReadResult (*decode)(const uint8_t* data, size_t size, const ReadLimits& limits);
    bool (*encode)(const std::string& path, const GreyImage& image, std::string& error,
                   const Resolution& resolution);

    bool readable() const { return decode != nullptr && missing == nullptr; }
    bool writable() const { return encode != nullptr && missing == nullptr; }
};

std::span<const Codec> codecs();

// The entry whose signature the bytes start with, or nullptr.
const Codec* codecOf(const uint8_t* data, size_t size);
// By the path's extension in any letter case, or nullptr.
const Codec* codecForPath(std::string_view path);
// By its key ("png", "jp2", ...), or nullptr.
const Codec* codecForKey(std::string_view key);

// "PNG, JPEG, TIFF, PGM/PPM, BMP and JPEG 2000": the formats this build reads.
std::string readFormatsText();
// ".png, .pgm, .jpg, .jpeg, .tif, .tiff or .jp2": the extensions written.
std::string writtenExtensionsText();
// The keys of the formats this build writes, and as a text: "png, jpg,
// tif, pgm or jp2".
std::vector<std::string> writtenKeys();
std::string writtenKeysText();

// "TIFF is not supported by this build of talvik (built without libtiff)":
// the refusal of a format the build lacks (codec.missing set).
std::string notInThisBuild(const Codec& codec);

// The path's extension, lower case with its dot; empty when it has none.
std::string lowerExtension(std::string_view path);

}  // namespace talvik::io
