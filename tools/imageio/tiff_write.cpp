// Writing grey TIFF files through libtiff.
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "imageio/atomic_file.h"
#include "imageio/codecs.h"
#include "imageio/tiff_support.h"

namespace talvik::io {

using tiff::TiffMessages;
using tiff::TiffOptions;
using tiff::tiffFailure;

bool writeTiff(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution& resolution) {
    if (!detail::checkImageToWrite(image, error)) return false;
    tiff::silenceTiffGlobally();
    // Created here rather than by libtiff, so that a failure to create the
    // file is reported by its system reason; libtiff writes through a
    // descriptor of its own, which it closes.
    AtomicFile file;
    if (!file.create(path, error)) return false;
    const int descriptor = ::dup(file.descriptor());
    if (descriptor < 0) {
        error = detail::systemError("cannot create", errno);
        return false;
    }
    TiffMessages messages;
    TiffOptions options(messages);
    TIFF* tiff = options.options != nullptr
                     ? TIFFFdOpenExt(descriptor, path.c_str(), "w", options.options)
                     : nullptr;
    if (tiff == nullptr) {
        ::close(descriptor);
        error = tiffFailure(messages, nullptr, "cannot write TIFF");
        return false;
    }
    const uint32_t width = static_cast<uint32_t>(image.width);
    const uint32_t height = static_cast<uint32_t>(image.height);
    const bool deflate = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE) != 0;
    // Strips of about 256 KiB compress well and stay small to read.
    uint32_t rowsPerStrip = 262144 / width;
    if (rowsPerStrip < 1) rowsPerStrip = 1;
    bool written = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) &&
                   TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
                   TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
                   TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                   TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                   TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                   TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
                   TIFFSetField(tiff, TIFFTAG_COMPRESSION,
                                deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (written && resolution.known())
        written = TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(resolution.x)) &&
                  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(resolution.y)) &&
                  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (written && deflate) written = TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The predictor works in place, so each row is copied first.
    std::vector<uint8_t> row(width);
    for (uint32_t y = 0; written && y < height; ++y) {
        std::memcpy(row.data(), image.pixels.data() + static_cast<size_t>(y) * width, width);
        written = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    if (written) written = TIFFFlush(tiff) != 0;
    TIFFClose(tiff);  // closes its descriptor too
    if (!written) {
        error = tiffFailure(messages, nullptr, "cannot write TIFF");
        return false;
    }
    return file.commit(error);
}

}  // namespace talvik::io

