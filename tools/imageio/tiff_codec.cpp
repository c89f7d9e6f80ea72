// TIFF through libtiff: the first image of the file.
//
// Grey and RGB strips of 1 to 16 bits and palette strips of 1 to 8 bits
// are decoded here, row by row, so that 16-bit samples are reduced with
// the same rounding as for the other formats; everything else libtiff can
// draw (YCbCr, CMYK, tiles, other orientations) goes through its RGBA
// reader.
#include <tiffio.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imageio/codecs.h"
#include "imageio/tiff_support.h"

namespace talvik::io {

namespace {

using tiff::MemoryFile;
using tiff::TiffHandle;
using tiff::TiffMessages;
using tiff::TiffOptions;
using tiff::tiffFailure;

uint32_t sampleAt(const uint8_t* row, size_t index, int bits) {
    if (bits == 8) return row[index];
    if (bits == 16) {
        uint16_t value;
        std::memcpy(&value, row + 2 * index, 2);  // libtiff gives native byte order
        return value;
    }
    const size_t bit = index * static_cast<size_t>(bits);
    const int shift = 8 - bits - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
};

bool decodableByScanline(TIFF* tiff, const TiffLayout& layout) {
    if (TIFFIsTiled(tiff) || layout.sampleFormat != SAMPLEFORMAT_UINT ||
        layout.orientation != ORIENTATION_TOPLEFT ||
        (layout.planar != PLANARCONFIG_CONTIG && layout.samples > 1))
        return false;
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK ||
                      layout.photometric == PHOTOMETRIC_MINISWHITE;
    if (grey) {
        if (layout.samples == 1)
            return layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8 ||
                   layout.bits == 16;
        return layout.samples == 2 && (layout.bits == 8 || layout.bits == 16);
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE)
        return layout.samples == 1 &&
               (layout.bits == 1 || layout.bits == 2 || layout.bits == 4 || layout.bits == 8);
    return layout.photometric == PHOTOMETRIC_RGB && (layout.samples == 3 || layout.samples == 4) &&
           (layout.bits == 8 || layout.bits == 16);
}

// The grey of each palette entry, as libtiff's RGBA reader draws it: a
// colour map whose entries all lie below 256 is taken as 8-bit, any other
// keeps the high byte of each 16-bit entry.
struct PaletteGrey {
    uint8_t grey[256] = {};
    bool colour[256] = {};
};

bool paletteGrey(TIFF* tiff, int bits, PaletteGrey& palette) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr ||
        green == nullptr || blue == nullptr)
        return false;
    const int entries = 1 << bits;
    bool sixteen = false;
    for (int i = 0; i < entries; ++i) {
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) sixteen = true;
    }
    const int shift = sixteen ? 8 : 0;
    for (int i = 0; i < entries; ++i) {
        const uint32_t r = red[i] >> shift;
        const uint32_t g = green[i] >> shift;
        const uint32_t b = blue[i] >> shift;
        palette.grey[i] = detail::luma8(r, g, b);
        palette.colour[i] = r != g || g != b;
    }
    return true;
}

// Rows are read one at a time: libtiff then holds the coded strip and one
// decoded row, never a whole decoded strip, which for an image stored in a
// single strip would be as large as the image itself, or three times that.
bool decodeScanlines(TIFF* tiff, const TiffLayout& layout, ReadResult& result,
                     TiffMessages& messages, const MemoryFile* file) {
    GreyImage& image = result.image;
    std::string& error = result.error;
    const bool palette = layout.photometric == PHOTOMETRIC_PALETTE;
    PaletteGrey map;
    if (palette && !paletteGrey(tiff, layout.bits, map)) {
        error = tiffFailure(messages, file, "corrupt TIFF data (no colour map)");
        return false;
    }
    bool anyColour = false;
    const uint64_t minimum =
        (static_cast<uint64_t>(layout.width) * layout.samples * layout.bits + 7) / 8;
    const uint64_t lineSize = TIFFScanlineSize64(tiff);
    if (lineSize < minimum) {
        error = tiffFailure(messages, file, "corrupt TIFF data");
        return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    const bool colour = layout.photometric == PHOTOMETRIC_RGB;
    const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
    const uint32_t maxval = (1u << layout.bits) - 1;
    messages.decoding = true;
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0 || messages.damaged) {
            error = tiffFailure(messages, file, "corrupt TIFF data");
            return false;
        }
        uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * layout.width;
        for (uint32_t x = 0; x < layout.width; ++x) {
            const size_t first = static_cast<size_t>(x) * layout.samples;
            if (palette) {
                const uint32_t index = sampleAt(line.data(), first, layout.bits);
                out[x] = map.grey[index];
                anyColour = anyColour || map.colour[index];
            } else if (colour) {
                const uint32_t r = sampleAt(line.data(), first, layout.bits);
                const uint32_t g = sampleAt(line.data(), first + 1, layout.bits);
                const uint32_t b = sampleAt(line.data(), first + 2, layout.bits);
                out[x] = layout.bits == 8 ? detail::luma8(r, g, b) : detail::lumaOf(r, g, b, maxval);
            } else {
                uint32_t v = sampleAt(line.data(), first, layout.bits);
                if (inverted) v = maxval - v;
                out[x] = layout.bits == 8 ? static_cast<uint8_t>(v) : detail::scaleSample(v, maxval);
            }
        }
    }
    if (palette) {
        detail::addConversion(result.conversion, "palette expanded");
        if (anyColour) detail::addConversion(result.conversion, "RGB converted to grey (BT.601)");
    } else if (colour) {
        detail::addConversion(result.conversion, "RGB converted to grey (BT.601)");
    }
    return true;
}

const char* photometricName(uint16_t photometric) {
    switch (photometric) {
        case PHOTOMETRIC_RGB: return "RGB";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab";
        default: return "colour";
    }
}

// Orientations whose rows libtiff's RGBA reader turns upside down when it
// is asked for the top row first.
bool flipsRows(uint16_t orientation) {
    return orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT ||
           orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
}

// The RGBA reader's rows are four bytes a pixel. They are read one strip
// or one row of tiles at a time, so that the whole image is never held at
// that size; a strip larger than this is read in bands of rows (libtiff
// then decodes it from its start for each band).
constexpr uint64_t kMaxRgbaBandBytes = uint64_t{16} << 20;

// The largest strip or tile the RGBA reader decodes whole: 64 MB, or 16
// times the file's size when that is more. A strip this large is a whole
// large image stored in one piece; only compression that shrinks it far
// beyond what pictures compress to keeps its file small.
constexpr uint64_t kMaxWholeUnitBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxWholeUnitRatio = 16;

struct RgbaImageEnd {
    TIFFRGBAImage* image;
    ~RgbaImageEnd() { TIFFRGBAImageEnd(image); }
};

bool decodeRgba(TIFF* tiff, const TiffLayout& layout, ReadResult& result, TiffMessages& messages,
                const MemoryFile* file) {
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason)) {
        result.error = std::string("unsupported TIFF (") + reason + ")";
        return false;
    }
    TIFFRGBAImage image;
    std::memset(&image, 0, sizeof image);
    if (!TIFFRGBAImageBegin(&image, tiff, 1, reason)) {
        result.error = tiffFailure(messages, file, "corrupt TIFF data");
        return false;
    }
    RgbaImageEnd end{&image};
    // The RGBA reader decodes a whole strip or tile at once, whatever the
    // band of rows asked for. One far larger than the file is refused: it
    // would hold hundreds of megabytes for a file of a few hundred
    // kilobytes. Measured after the reader began, which for JPEG data
    // asks libtiff for RGB rows.
    const uint64_t unitBytes = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (unitBytes > kMaxWholeUnitBytes && unitBytes / kMaxWholeUnitRatio > file->size) {
        result.error = std::string("unsupported TIFF (a ") + (TIFFIsTiled(tiff) ? "tile" : "strip") +
                       " of " + std::to_string(unitBytes) + " decoded bytes from a file of " +
                       std::to_string(file->size) + " bytes)";
        return false;
    }
    image.req_orientation = ORIENTATION_TOPLEFT;
    uint32_t band = layout.height;
    uint32_t unit = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit > 0 && unit < layout.height) band = unit;
    if (uint64_t{layout.width} * band * 4 > kMaxRgbaBandBytes) {
        // Whole rows of tiles, or a multiple of 16 rows (of any chroma
        // subsampling) within the band size.
        const uint64_t rows = kMaxRgbaBandBytes / (uint64_t{layout.width} * 4);
        const uint64_t step = TIFFIsTiled(tiff) && unit > 0 ? unit : 16;
        band = static_cast<uint32_t>(rows / step > 0 ? rows / step * step : step);
        if (band > layout.height) band = layout.height;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(layout.width) * band);
    const bool flipped = flipsRows(layout.orientation);
    bool anyColour = false;
    messages.decoding = true;
    for (uint32_t top = 0; top < layout.height; top += band) {
        const uint32_t rows = band < layout.height - top ? band : layout.height - top;
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), layout.width, rows) || messages.damaged) {
            result.error = tiffFailure(messages, file, "corrupt TIFF data");
            return false;
        }
        // A flipped band lands as far from the bottom as it starts from the
        // top of the file's rows.
        const uint32_t outTop = flipped ? layout.height - top - rows : top;
        uint8_t* out = result.image.pixels.data() + static_cast<size_t>(outTop) * layout.width;
        const size_t count = static_cast<size_t>(layout.width) * rows;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t r = TIFFGetR(raster[i]);
            const uint32_t g = TIFFGetG(raster[i]);
            const uint32_t b = TIFFGetB(raster[i]);
            if (r != g || g != b) anyColour = true;
            out[i] = detail::luma8(r, g, b);
        }
    }
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK ||
                      layout.photometric == PHOTOMETRIC_MINISWHITE;
    if (layout.photometric == PHOTOMETRIC_PALETTE) {
        detail::addConversion(result.conversion, "palette expanded");
        if (anyColour) detail::addConversion(result.conversion, "RGB converted to grey (BT.601)");
    } else if (!grey) {
        detail::addConversion(result.conversion,
                              std::string(photometricName(layout.photometric)) +
                                  " converted to grey (BT.601)");
    }
    return true;
}

// How many decoded bytes one byte of a strip can give at most, for the
// codings that bound it: deflate expands at most 1032 times, LZW (12-bit
// codes, each string one byte longer than the last, the table cleared when
// full) about 1362 times, PackBits 64 times (two bytes for a run of 128),
// JPEG gives 64 pixels of a block for at least two bits; uncompressed
// strips hold their bytes. 0 for codings without a bound (fax, LZMA, ...),
// which only the pixel limit holds.
uint64_t largestExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 1400;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_JPEG: return 512;
        default: return 0;
    }
}

// XResolution and YResolution in the unit of ResolutionUnit (inches
// unless it says centimetres; none when it says there is no unit).
Resolution tiffResolution(TIFF* tiff) {
    float x = 0;
    float y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y))
        return {};
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    Resolution resolution;
    if (unit == RESUNIT_INCH) {
        resolution = {detail::roundedPpi(x), detail::roundedPpi(y)};
    } else if (unit == RESUNIT_CENTIMETER) {
        resolution = {detail::ppiFromPerCentimetre(x), detail::ppiFromPerCentimetre(y)};
    }
    return resolution.known() ? resolution : Resolution{};
}

}  // namespace

namespace detail {

ReadResult decodeTiff(const uint8_t* data, size_t size, const ReadLimits& limits) {
    tiff::silenceTiffGlobally();
    ReadResult result;
    TiffMessages messages;
    TiffOptions options(messages);
    if (options.options == nullptr) {
        result.error = "out of memory";
        return result;
    }
    MemoryFile file{data, size, 0};
    TiffHandle handle;
    handle.tiff = tiff::openMemoryFile(file, options);
    if (handle.tiff == nullptr) {
        result.error = tiffFailure(messages, &file, "corrupt TIFF data");
        return result;
    }
    TIFF* tiff = handle.tiff;
    TiffLayout layout;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height)) {
        result.error = "corrupt TIFF data (no image size)";
        return result;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &layout.extraCount, &extraTypes);
    if (messages.damaged) {
        result.error = tiffFailure(messages, &file, "corrupt TIFF data");
        return result;
    }
    if (!checkImageSize(layout.width, layout.height, limits, result.error)) return result;
    result.resolution = tiffResolution(tiff);
    result.bits = layout.bits;
    result.channels = layout.samples;
    // Every strip or tile must hold data and lie inside the file: data that
    // is not there cannot be decoded, and a short file is refused before
    // the image is allocated.
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const char* strile = tiled ? "tile " : "strip ";
    const uint32_t striles = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < striles; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const uint64_t count = TIFFGetStrileByteCount(tiff, i);
        if (count == 0) {
            result.error = "corrupt TIFF data (" + std::string(strile) + std::to_string(i) +
                           " has no data)";
            return result;
        }
        if (count > size || offset > size - count) {
            result.error = "truncated TIFF data (" + std::string(strile) + std::to_string(i) +
                           " lies beyond the end of the file)";
            return result;
        }
        stored += count;
    }
    // Strips may share their bytes, but no more than the file holds can
    // be decoded: the image the header claims must fit in what the file's
    // bytes can expand to.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (const uint64_t expansion = largestExpansion(compression); expansion > 0) {
        const uint64_t rowBytes =
            (static_cast<uint64_t>(layout.width) * layout.samples * layout.bits + 7) / 8;
        const uint64_t claimed = rowBytes * layout.height;
        const uint64_t held = stored < size ? stored : size;
        if (claimed / expansion > held) {
            result.error = "truncated TIFF data (" + std::to_string(held) + " bytes of " +
                           (tiled ? "tiles" : "strips") + " cannot hold " +
                           std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                           " pixels)";
            return result;
        }
    }
    if (!allocateGrey(result.image, static_cast<int>(layout.width), static_cast<int>(layout.height),
                      result.error))
        return result;

    if (decodableByScanline(tiff, layout)) {
        if (!decodeScanlines(tiff, layout, result, messages, &file)) {
            result.image = GreyImage{};
            result.conversion.clear();
            return result;
        }
    } else if (!decodeRgba(tiff, layout, result, messages, &file)) {
        result.image = GreyImage{};
        result.conversion.clear();
        return result;
    }
    if (layout.bits == 16) {
        addConversion(result.conversion, "16-bit samples reduced to 8 bits");
    } else if (layout.bits < 8 && layout.photometric != PHOTOMETRIC_PALETTE) {
        addConversion(result.conversion,
                      std::to_string(layout.bits) + "-bit samples expanded to 8 bits");
    } else if (layout.bits > 8) {
        addConversion(result.conversion,
                      std::to_string(layout.bits) + "-bit samples reduced to 8 bits");
    }
    const bool greyPlusExtra = (layout.photometric == PHOTOMETRIC_MINISBLACK ||
                                layout.photometric == PHOTOMETRIC_MINISWHITE) &&
                               layout.samples > 1;
    const bool rgbPlusExtra = layout.photometric == PHOTOMETRIC_RGB && layout.samples > 3;
    if (layout.extraCount > 0 || greyPlusExtra || rgbPlusExtra)
        addConversion(result.conversion, "alpha dropped");
    // A multi-page file (a scanner's batch, say) is segmented by its first
    // page alone; the report says so rather than dropping the rest unseen.
    const tdir_t pages = TIFFNumberOfDirectories(tiff);
    if (pages > 1)
        addConversion(result.conversion,
                      "multi-page TIFF: the first of " + std::to_string(pages) + " pages read");
    result.ok = true;
    return result;
}

}  // namespace detail

}  // namespace talvik::io
