// Reading a file whole, choosing the decoder by the first bytes from the
// codec table, and the writers that need no codec library.
#include "imageio/image_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "imageio/an2k/transaction.h"
#include "imageio/atomic_file.h"
#include "imageio/codec_table.h"
#include "imageio/codecs.h"
#include "imageio/safe_open.h"

namespace talvik::io {

namespace detail {

// The comma goes only between steps: "palette expanded" followed by "alpha dropped" gives "palette
// expanded, alpha dropped".
void addConversion(std::string& text, const std::string& step) {
    if (!text.empty()) text += ", ";
    text += step;
}

// The sides are tested before the product, so width * height is computed only when both are at
// most 32767 and cannot overflow. A size that passes can also be cast to int.
bool checkImageSize(uint64_t width, uint64_t height, const ReadLimits& limits, std::string& error) {
    if (width == 0 || height == 0) {
        error = "image has no pixels (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    if (width > static_cast<uint64_t>(kMaxImageSide) ||
        height > static_cast<uint64_t>(kMaxImageSide) || width * height > limits.maxPixels) {
        std::string most = std::to_string(limits.maxPixels);
        // A limit that is a power of two is named as one, 134217728 as 2^27; other limits stay in
        // digits.
        for (int power = 0; power < 64; ++power) {
            if (limits.maxPixels == uint64_t{1} << power) most = "2^" + std::to_string(power);
        }
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(kMaxImageSide) + " on a side and " + most +
                " pixels in all)";
        return false;
    }
    return true;
}

bool checkCodestreamMemory(const char* format, uint64_t width, uint64_t height,
                           uint64_t streamBytes, uint64_t decodingBytes, std::string& error) {
    const uint64_t allowed =
        std::max(kMinDecodingBytesAllowed, streamBytes * kMaxDecodingBytesPerCodedByte);
    if (decodingBytes <= allowed) return true;
    // The megabytes are rounded up, so one byte over 300 MB is reported as 301.
    error = std::string(format) + " of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels too large for its " + std::to_string(streamBytes) + " bytes: decoding it takes " +
            std::to_string((decodingBytes + (1u << 20) - 1) >> 20) + " MB, more than " +
            std::to_string(kMaxDecodingBytesPerCodedByte) + " bytes for each of its bytes (" +
            std::to_string(kMinDecodingBytesAllowed >> 20) + " MB for any smaller file)";
    return false;
}

// A buffer longer than width x height passes; writePgm and writeJp2 leave the surplus out. The
// sides are tested first because a negative one would become a huge size_t.
bool checkImageToWrite(const GreyImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = "no image to write";
        return false;
    }
    return true;
}

// Expects sides that have passed checkImageSize. They are stored only once the pixels exist, so a
// failed allocation does not leave new dimensions on an image without the pixels for them.
bool allocateGrey(GreyImage& image, int width, int height, std::string& error) {
    try {
        image.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    image.width = width;
    image.height = height;
    return true;
}

double roundedPpi(double ppi) {
    // Written as a negation so that NaN also gives 0, the value for an unknown resolution.
    if (!(ppi > 0) || ppi > 1e9) return 0;
    return std::round(ppi * 100) / 100;
}

// 7874 per metre is 199.9996 per inch and comes out as 200.
double ppiFromPerMetre(double perMetre) { return roundedPpi(perMetre * 0.0254); }

double ppiFromPerCentimetre(double perCentimetre) { return roundedPpi(perCentimetre * 2.54); }

uint32_t perMetreFromPpi(double ppi) {
    if (!(ppi > 0)) return 0;
    const double perMetre = std::round(ppi / 0.0254);
    // The cap keeps the value within 32 bits, as converting a larger double would be undefined.
    // 500 ppi gives 19685.04, stored as 19685.
    return perMetre > 4e9 ? 4000000000u : static_cast<uint32_t>(perMetre);
}

std::string systemError(const char* what, int errorNumber) {
    return std::string(what) + ": " + std::strerror(errorNumber);
}

}  // namespace detail

void mirrorRows(GreyImage& image) {
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.width;
        std::reverse(row, row + image.width);
    }
}

namespace {

ReadResult withFormat(ReadResult result, const Codec& codec) {
    // A decoder may leave the format empty, as decodeJp2 does. A name it set itself is kept, and a
    // failed result gets none.
    if (result.ok && result.format.empty()) result.format = codec.name;
    return result;
}

}  // namespace

// Bytes that cannot be decoded still get the closest reason: a format this build lacks, a
// transaction, a format known only by name, a cut signature, and last an unknown format. The order
// of the tests decides which reason wins.
ReadResult decodeImage(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    if (size == 0 || data == nullptr) {
        result.error = "empty file";
        return result;
    }
    const Codec* codec = codecOf(data, size);
    if (codec != nullptr && codec->readable()) {
        try {
            return withFormat(codec->decode(data, size, limits), *codec);
        } catch (const std::bad_alloc&) {
            result = ReadResult{};
            result.error = "out of memory";
            return result;
        }
    }
    if (codec != nullptr && codec->decode != nullptr) {
        result.error = notInThisBuild(*codec);
        return result;
    }
    if (an2k::looksLikeTransaction(data, size)) {
        result.error =
            "an ANSI/NIST-ITL transaction, not one image: its records are read one by one, from a named file";
        return result;
    }
    if (codec != nullptr) {
        result.error = std::string("unsupported image format (") + codec->name + "; " +
                       readFormatsText() + " are read)";
        return result;
    }
    // A file cut inside its signature.
    for (const Codec& known : codecs()) {
        // Only the bytes present are compared, so nothing past the data is read: with an 8-byte
        // signature, a file of its first 5 bytes counts as truncated. A start shared by several
        // formats is named after the first one in the table.
        if (known.signature != nullptr && known.readable() && size < known.signatureLength &&
            std::memcmp(data, known.signature, size) == 0) {
            result.error = std::string("truncated ") + known.name + " data";
            return result;
        }
    }
    result.error = "not an image file (unknown format)";
    return result;
}

bool hasImageSignature(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    const Codec* codec = codecOf(data, size);
    // Two bytes of "P5" alone are too little to take a file for an image.
    return codec != nullptr && (size >= 3 || codec->signatureLength > 0);
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    FileDescriptor file;
    uint64_t size = 0;
    if (!openRegularFile(path, file, size, error)) return false;
    if (size > kMaxFileBytes) {
        error = "file too large (over 1 GiB)";
        return false;
    }
    // The limit is passed on again because the size dates from the opening, and a file can grow
    // while it is read.
    if (!readWholeFile(file.get(), size, kMaxFileBytes, data, error)) {
        // Depends on the exact wording readWholeFile uses: if that changes, this comparison has to
        // follow, or the message loses the limit.
        if (error == "file too large") error = "file too large (over 1 GiB)";
        return false;
    }
    return true;
}

ReadResult readImage(const std::string& path, const ReadLimits& limits) {
    ReadResult result;
    std::vector<uint8_t> data;
    if (!readFileBytes(path, data, result.error)) return result;
    // A binary PGM can keep the block it was read into.
    if (data.size() >= 2 && data[0] == 'P' && data[1] == '5') {
        try {
            // With &data the decoder can take the vector over, so its contents must not be relied
            // on afterwards. This path also bypasses withFormat, which leaves naming the format to
            // decodePnm.
            return detail::decodePnm(data.data(), data.size(), limits, &data);
        } catch (const std::bad_alloc&) {
            result = ReadResult{};
            result.error = "out of memory";
            return result;
        }
    }
    return decodeImage(data.data(), data.size(), limits);
}

bool writePgm(const std::string& path, const GreyImage& image, std::string& error) {
    if (!detail::checkImageToWrite(image, error)) return false;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    AtomicFile file;
    if (!file.create(path, error)) return false;
    if (std::fprintf(file.stream(), "P5\n%d %d\n255\n", image.width, image.height) <= 0 ||
        std::fwrite(image.pixels.data(), 1, count, file.stream()) != count) {
        error = detail::systemError("write failed", errno);
        return false;
    }
    return file.commit(error);
}

bool writeImage(const std::string& path, const GreyImage& image, std::string& error,
                const Resolution& resolution) {
    const std::string extension = lowerExtension(path);
    const Codec* codec = codecForPath(path);
    bool written = false;
    if (codec != nullptr && codec->writable()) {
        // Only the first writtenExtensions entries of the list are for writing; an extension
        // further on finds the codec but does not count as written.
        for (int i = 0; i < codec->writtenExtensions; ++i)
            written = written || extension == codec->extensions[i];
    }
    if (written) return codec->encode(path, image, error, resolution);
    // Comes before the general error so that an extension whose encoder this build lacks is not
    // called unknown.
    if (codec != nullptr && codec->encode != nullptr && codec->missing != nullptr) {
        error = notInThisBuild(*codec);
        return false;
    }
    error = extension.empty() ? std::string("no file extension to choose the format by")
                              : "unknown image file extension " + extension;
    error += " (use " + writtenExtensionsText() + ")";
    return false;
}

}  // namespace talvik::io
