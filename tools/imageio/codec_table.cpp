/*
 * Keeps one table of image formats and answers lookups and message texts from it. File contents
 * are matched by their first bytes, a path by its extension and a chosen format by its key; each
 * lookup walks kCodecs from the top and returns the first match, or nullptr. A match does not mean
 * the format can be used: the GIF, WebP, PDF and ANSI/NIST-ITL entries have no decoder, and TIFF
 * and JPEG 2000 depend on libraries chosen at build time. So readable() or writable() has to be
 * checked before calling through decode or encode.
 */
#include "imageio/codec_table.h"

#include <cstring>
#include <vector>

#include "imageio/an2k/transaction.h"
#include "imageio/codecs.h"
#include "imageio/wsq/wsq_decoder.h"

namespace talvik::io {

namespace {

// The length is passed in because some signatures contain zero bytes, where strlen would stop:
// "II*\0" counts as four bytes, not three. Data shorter than the signature does not match.
bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool isPng(const uint8_t* d, size_t n) { return startsWith(d, n, "\x89PNG\r\n\x1a\n", 8); }
bool isJpeg(const uint8_t* d, size_t n) { return startsWith(d, n, "\xff\xd8\xff", 3); }
bool isTiff(const uint8_t* d, size_t n) {
    return startsWith(d, n, "II*\0", 4) || startsWith(d, n, "MM\0*", 4) ||
           startsWith(d, n, "II+\0", 4) || startsWith(d, n, "MM\0+", 4);
}
// P1 to P7 are taken, so that the plain and the PAM kinds are refused by
// name; a third byte, when there is one, must end the magic number.
bool isPnm(const uint8_t* d, size_t n) {
    if (n < 2 || d[0] != 'P' || d[1] < '1' || d[1] > '7') return false;
    return n == 2 || d[2] == ' ' || d[2] == '\n' || d[2] == '\r' || d[2] == '\t' || d[2] == '#';
}
// "BM" and a header size the format knows, so that a text file starting
// with the letters is not taken for one.
bool isBmp(const uint8_t* d, size_t n) {
    if (!startsWith(d, n, "BM", 2)) return false;
    // Too short to hold the header size at bytes 14 to 17, so the two letters decide.
    if (n < 18) return true;
    // Little-endian: 28 00 00 00 gives 40. The top byte is widened before its shift, since 0x80 or
    // more moved up 24 bits does not fit an int.
    return detail::isBmpHeaderSize(d[14] | (d[15] << 8) | (d[16] << 16) | (uint32_t{d[17]} << 24));
}
bool isJp2(const uint8_t* d, size_t n) {
    return startsWith(d, n, "\0\0\0\x0cjP  \r\n\x87\n", 12) || startsWith(d, n, "\xff\x4f\xff\x51", 4);
}
bool isGif(const uint8_t* d, size_t n) {
    return startsWith(d, n, "GIF87a", 6) || startsWith(d, n, "GIF89a", 6);
}
bool isWebp(const uint8_t* d, size_t n) {
    // Bytes 4 to 7 hold the RIFF size, which varies from file to file, so they are skipped. RIFF
    // alone would also take in WAV and AVI.
    return n >= 12 && startsWith(d, n, "RIFF", 4) && std::memcmp(d + 8, "WEBP", 4) == 0;
}
bool isPdf(const uint8_t* d, size_t n) { return startsWith(d, n, "%PDF", 4); }

// The WSQ decoder, with the resolution of its NISTCOM comment.
ReadResult decodeWsqFile(const uint8_t* data, size_t size, const ReadLimits& limits) {
    WsqInfo info;
    ReadResult result = decodeWsq(data, size, limits, &info);
    if (result.ok && info.ppi > 0) result.resolution = {detail::roundedPpi(info.ppi), detail::roundedPpi(info.ppi)};
    return result;
}

bool encodePng(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution& resolution) {
    // writePng is handed a bare pointer and the sizes, so a pixel block that does not fill the
    // image has to be turned away here.
    if (!detail::checkImageToWrite(image, error)) return false;
    return writePng(path, image.pixels.data(), image.width, image.height, 1, error, resolution);
}

bool encodePgm(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution&) {
    // The resolution is dropped; the parameter is there only to fit Codec::encode.
    return writePgm(path, image, error);
}

#if defined(TALVIK_HAVE_TIFF)
constexpr const char* kTiffMissing = nullptr;
#else
// The TIFF entry stays in the table without the library: its files are still recognised, but
// readable() and writable() turn false and notInThisBuild() quotes this text.
constexpr const char* kTiffMissing = "built without libtiff";
#endif
#if defined(TALVIK_HAVE_OPENJPEG)
constexpr const char* kJp2Missing = nullptr;
#else
constexpr const char* kJp2Missing = "built without OpenJPEG";
#endif

// Read formats first, in the order messages list them.
const Codec kCodecs[] = {
    {"PNG", "png", {".png"}, 1, isPng, "\x89PNG\r\n\x1a\n", 8, nullptr, detail::claimPng,
     [](const uint8_t* d, size_t n, const ReadLimits& l) { return detail::decodePng(d, n, l); },
     encodePng},
    {"JPEG", "jpg", {".jpg", ".jpeg"}, 2, isJpeg, "\xff\xd8\xff", 3, nullptr, detail::claimJpeg,
     detail::decodeJpeg,
     [](const std::string& p, const GreyImage& i, std::string& e, const Resolution& r) {
         return writeJpeg(p, i, e, r);
     }},
    {"TIFF", "tif", {".tif", ".tiff"}, 2, isTiff, "II*\0", 4, kTiffMissing, detail::claimTiff,
     detail::decodeTiff, writeTiff},
    {"PGM/PPM", "pgm", {".pgm", ".ppm", ".pnm"}, 1, isPnm, nullptr, 0, nullptr, detail::claimPnm,
     [](const uint8_t* d, size_t n, const ReadLimits& l) { return detail::decodePnm(d, n, l); },
     encodePgm},
    {"WSQ", nullptr, {".wsq"}, 0, hasWsqSignature, nullptr, 0, nullptr, detail::claimWsq,
     decodeWsqFile, nullptr},
    {"BMP", nullptr, {".bmp", ".dib"}, 0, isBmp, nullptr, 0, nullptr, detail::claimBmp,
     detail::decodeBmp, nullptr},
    {"JPEG 2000", "jp2", {".jp2", ".j2k", ".j2c", ".jpc"}, 1, isJp2, "\0\0\0\x0cjP  \r\n\x87\n", 12,
     kJp2Missing, detail::claimJp2, detail::decodeJp2, writeJp2},
    {"GIF", nullptr, {".gif"}, 0, isGif, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"WebP", nullptr, {".webp"}, 0, isWebp, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"PDF", nullptr, {".pdf"}, 0, isPdf, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    // Not one image: its records are read by imageio/an2k/ (the tool's
    // segment, info and convert, the Python package's read_records).
    {"ANSI/NIST-ITL", nullptr, {".an2", ".an2k", ".eft", ".nist"}, 0, an2k::looksLikeTransaction,
     nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

std::string joined(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // Only the last gap takes `last`: with " or ", three words give "a, b or c" and two give
        // "a or b". A single word has no separator.
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

}  // namespace

std::span<const Codec> codecs() { return kCodecs; }

const Codec* codecOf(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) return nullptr;
    for (const Codec& codec : kCodecs) {
        if (codec.recognise(data, size)) return &codec;
    }
    return nullptr;
}

std::string lowerExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "scans.v2/print" has no extension, while
    // "scans.v2/print.PNG" gives ".png".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string extension(path.substr(dot));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

const Codec* codecForPath(std::string_view path) {
    const std::string extension = lowerExtension(path);
    if (extension.empty()) return nullptr;
    for (const Codec& codec : kCodecs) {
        for (const char* known : codec.extensions) {
            if (known != nullptr && extension == known) return &codec;
        }
    }
    return nullptr;
}

const Codec* codecForKey(std::string_view key) {
    for (const Codec& codec : kCodecs) {
        // Entries without an encoder have no key, and comparing with nullptr would be undefined,
        // so the null test comes first. Case matters: "PNG" finds nothing.
        if (codec.key != nullptr && key == codec.key) return &codec;
    }
    return nullptr;
}

std::string notInThisBuild(const Codec& codec) {
    return std::string(codec.name) + " is not supported by this build of talvik (" +
           (codec.missing != nullptr ? codec.missing : "") + ")";
}

std::string readFormatsText() {
    std::vector<std::string> names;
    for (const Codec& codec : kCodecs) {
        if (codec.readable()) names.emplace_back(codec.name);
    }
    return joined(names, " and ");
}

std::string writtenExtensionsText() {
    std::vector<std::string> extensions;
    for (const Codec& codec : kCodecs) {
        if (!codec.writable()) continue;
        // writtenExtensions must stay within the listed names, as a string cannot be built from
        // nullptr. PGM/PPM lists three but counts one, so .ppm and .pnm are left out.
        for (int i = 0; i < codec.writtenExtensions; ++i) extensions.emplace_back(codec.extensions[i]);
    }
    return joined(extensions, " or ");
}

std::vector<std::string> writtenKeys() {
    std::vector<std::string> keys;
    for (const Codec& codec : kCodecs) {
        // A table entry with an encoder must have a key, because a string is built from it
        // unchecked.
        if (codec.writable()) keys.emplace_back(codec.key);
    }
    return keys;
}

std::string writtenKeysText() { return joined(writtenKeys(), " or "); }

}  // namespace talvik::io
