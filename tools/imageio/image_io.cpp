// Reading a file whole, choosing the decoder by the first bytes, and the
// writers that need no codec library.
#include "imageio/image_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "imageio/an2k/transaction.h"
#include "imageio/atomic_file.h"
#include "imageio/codecs.h"
#include "imageio/safe_open.h"
#include "imageio/wsq/wsq_decoder.h"

namespace talvik::io {

namespace detail {

void addConversion(std::string& text, const std::string& step) {
    if (!text.empty()) text += ", ";
    text += step;
}

bool checkImageSize(uint64_t width, uint64_t height, const ReadLimits& limits, std::string& error) {
    if (width == 0 || height == 0) {
        error = "image has no pixels (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    if (width > static_cast<uint64_t>(kMaxImageSide) ||
        height > static_cast<uint64_t>(kMaxImageSide) || width * height > limits.maxPixels) {
        std::string most = std::to_string(limits.maxPixels);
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

std::string systemError(const char* what, int errorNumber) {
    return std::string(what) + ": " + std::strerror(errorNumber);
}

}  // namespace detail

namespace {

bool startsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

// Formats that are recognised only to name them in the error.
const char* knownUnsupportedFormat(const uint8_t* data, size_t size) {
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) return "GIF";
    if (startsWith(data, size, "BM", 2)) return "BMP";
    if (size >= 12 && startsWith(data, size, "RIFF", 4) && std::memcmp(data + 8, "WEBP", 4) == 0)
        return "WebP";
    if (startsWith(data, size, "\0\0\0\x0cjP  ", 8)) return "JPEG 2000";
    if (startsWith(data, size, "%PDF", 4)) return "PDF";
    return nullptr;
}

}  // namespace

ReadResult decodeImage(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    if (size == 0 || data == nullptr) {
        result.error = "empty file";
        return result;
    }
    try {
        if (startsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return detail::decodePng(data, size, limits);
        if (startsWith(data, size, "\xff\xd8\xff", 3)) return detail::decodeJpeg(data, size, limits);
        if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
            startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4))
            return detail::decodeTiff(data, size, limits);
        if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7')
            return detail::decodePnm(data, size, limits);
        if (hasWsqSignature(data, size)) return decodeWsq(data, size, limits);
    } catch (const std::bad_alloc&) {
        result = ReadResult{};
        result.error = "out of memory";
        return result;
    }
    // A file cut inside its signature.
    if (size < 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", size) == 0) {
        result.error = "truncated PNG data";
        return result;
    }
    if (size < 4 && (std::memcmp(data, "II*\0", size) == 0 || std::memcmp(data, "MM\0*", size) == 0)) {
        result.error = "truncated TIFF data";
        return result;
    }
    if (size < 3 && std::memcmp(data, "\xff\xd8\xff", size) == 0) {
        result.error = "truncated JPEG data";
        return result;
    }
    if (an2k::looksLikeTransaction(data, size)) {
        result.error = "an ANSI/NIST-ITL transaction, not one image: its records are read one by one, from a named file";
    } else if (const char* format = knownUnsupportedFormat(data, size)) {
        result.error = std::string("unsupported image format (") + format +
                       "; PNG, JPEG, TIFF, PGM and PPM are read)";
    } else {
        result.error = "not an image file (unknown format)";
    }
    return result;
}

bool hasImageSignature(const uint8_t* data, size_t size) {
    if (data == nullptr) return false;
    return startsWith(data, size, "\x89PNG\r\n\x1a\n", 8) || startsWith(data, size, "\xff\xd8\xff", 3) ||
           startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
           startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4) ||
           (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
            (data[2] == ' ' || data[2] == '\n' || data[2] == '\r' || data[2] == '\t' ||
             data[2] == '#')) ||
           hasWsqSignature(data, size) || knownUnsupportedFormat(data, size) != nullptr ||
           an2k::looksLikeTransaction(data, size);
}

ReadResult readImage(const std::string& path, const ReadLimits& limits) {
    ReadResult result;
    FileDescriptor file;
    uint64_t size = 0;
    if (!openRegularFile(path, file, size, result.error)) return result;
    if (size > kMaxFileBytes) {
        result.error = "file too large (over 1 GiB)";
        return result;
    }
    std::vector<uint8_t> data;
    if (!readWholeFile(file.get(), size, kMaxFileBytes, data, result.error)) {
        if (result.error == "file too large") result.error = "file too large (over 1 GiB)";
        return result;
    }
    file = FileDescriptor();
    // A binary PGM can keep the block it was read into.
    if (data.size() >= 2 && data[0] == 'P' && data[1] == '5') {
        try {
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
    const size_t count = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                         static_cast<size_t>(image.height > 0 ? image.height : 0);
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < count) {
        error = "no image to write";
        return false;
    }
    AtomicFile file;
    if (!file.create(path, error)) return false;
    if (std::fprintf(file.stream(), "P5\n%d %d\n255\n", image.width, image.height) <= 0 ||
        std::fwrite(image.pixels.data(), 1, count, file.stream()) != count) {
        error = detail::systemError("write failed", errno);
        return false;
    }
    return file.commit(error);
}

bool writeImage(const std::string& path, const GreyImage& image, std::string& error) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    std::string extension;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        extension = path.substr(dot);
        for (char& c : extension) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == ".png") {
        const size_t count = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                             static_cast<size_t>(image.height > 0 ? image.height : 0);
        if (image.pixels.size() < count) {
            error = "no image to write";
            return false;
        }
        return writePng(path, image.pixels.data(), image.width, image.height, 1, error);
    }
    if (extension == ".pgm") return writePgm(path, image, error);
    if (extension == ".jpg" || extension == ".jpeg") return writeJpeg(path, image, error);
    if (extension == ".tif" || extension == ".tiff") return writeTiff(path, image, error);
    error = extension.empty()
                ? std::string("no file extension to choose the format by")
                : "unknown image file extension " + extension;
    error += " (use .png, .pgm, .jpg, .jpeg, .tif or .tiff)";
    return false;
}

}  // namespace talvik::io
