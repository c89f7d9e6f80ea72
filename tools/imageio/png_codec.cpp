// PNG read through libpng; written through the project's own coders
// (png_huffman.cpp).
//
// libpng reports errors by longjmp back to the frame that called setjmp.
// Every function here that calls setjmp therefore holds only plain data
// (pointers, integers, C structs), and everything that jumps lives in a
// record owned by the caller, so no C++ object is ever jumped over and no
// local changed after setjmp is read after the jump. The C++ callers own
// the libpng structs and free them on every path.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imageio/codecs.h"

namespace talvik::io {

namespace {

struct PngReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool truncated = false;
    bool damaged = false;  // a warning about the image data or a checksum
    char message[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;
};

struct PngLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;    // as stored in the file
    int colourType = 0;  // as stored in the file
    bool interlaced = false;
    bool greyPalette = false;
    int channels = 0;     // after the expansions asked of libpng
    int sampleBits = 0;   // 8 or 16 after the expansions
    size_t rowBytes = 0;  // of one decoded row
    png_uint_32 perMetreX = 0;  // pHYs, when it gives metres
    png_uint_32 perMetreY = 0;
};

void keepPngMessage(char* buffer, size_t capacity, const char* message) {
    std::snprintf(buffer, capacity, "%s", message ? message : "");
}

void onPngReadError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    if (reader->message[0] == '\0') keepPngMessage(reader->message, sizeof reader->message, message);
    png_longjmp(png, 1);
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// libpng reports some damage as a warning or a "benign error" (which on
// reading is a warning too) and goes on: a checksum that does not match, a
// zlib stream with bytes after its end or a bad Adler-32 after the last
// row, more image data than the rows need. Those make the file an error;
// warnings about metadata the reader ignores (a colour profile, text, a
// gamma value) do not.
bool isDamage(const char* message) {
    return contains(message, "CRC") || contains(message, "IDAT") ||
           contains(message, "image data") || contains(message, "compressed data") ||
           contains(message, "data check") || contains(message, "zlib") ||
           contains(message, "inflate") || contains(message, "distance") ||
           contains(message, "stream");
}

void onPngReadWarning(png_structp png, png_const_charp message) {
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    if (message == nullptr || reader->damaged || !isDamage(message)) return;
    reader->damaged = true;
    keepPngMessage(reader->message, sizeof reader->message, message);
}

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (reader->size - reader->at < length) {
        reader->truncated = true;
        png_error(png, "truncated PNG data");
    }
    std::memcpy(out, reader->data + reader->at, length);
    reader->at += length;
}

// Reads the chunks before the image data. False after a libpng error.
bool readPngInfo(PngReader* reader, PngLayout* layout) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    png_set_read_fn(reader->png, reader, readPngBytes);
    png_read_info(reader->png, reader->info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = 0;
    png_get_IHDR(reader->png, reader->info, &width, &height, &layout->bitDepth,
                 &layout->colourType, &interlace, nullptr, nullptr);
    layout->width = width;
    layout->height = height;
    layout->interlaced = interlace != PNG_INTERLACE_NONE;
    png_uint_32 resX = 0;
    png_uint_32 resY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(reader->png, reader->info, &resX, &resY, &unit) != 0 &&
        unit == PNG_RESOLUTION_METER) {
        layout->perMetreX = resX;
        layout->perMetreY = resY;
    }
    if (layout->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        layout->greyPalette = true;
        if (png_get_PLTE(reader->png, reader->info, &palette, &entries) != 0) {
            for (int i = 0; i < entries; ++i) {
                if (palette[i].red != palette[i].green || palette[i].red != palette[i].blue)
                    layout->greyPalette = false;
            }
        }
    }
    return true;
}

// Asks for 8- or 16-bit samples, one to four channels, and reads the
// decoded layout. False after a libpng error.
bool preparePngDecoding(PngReader* reader, PngLayout* layout) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    if (layout->colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader->png);
    if (layout->colourType == PNG_COLOR_TYPE_GRAY && layout->bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(reader->png);
    png_read_update_info(reader->png, reader->info);
    layout->channels = png_get_channels(reader->png, reader->info);
    layout->sampleBits = png_get_bit_depth(reader->png, reader->info);
    layout->rowBytes = png_get_rowbytes(reader->png, reader->info);
    return true;
}

// Decoded rows of 1 to 4 channels of 8 or 16 bits (big-endian) to grey;
// a second or fourth channel is alpha and is dropped.
void decodedRowToGrey(const uint8_t* row, uint32_t width, int channels, int sampleBits,
                      uint8_t* out) {
    const bool wide = sampleBits == 16;
    const size_t step = static_cast<size_t>(channels) * (wide ? 2 : 1);
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + x * step;
        if (wide) {
            auto s = [p](int i) { return (uint32_t{p[2 * i]} << 8) | p[2 * i + 1]; };
            out[x] = channels >= 3 ? detail::lumaOf(s(0), s(1), s(2), 65535)
                                   : detail::scaleSample(s(0), 65535);
        } else {
            out[x] = channels >= 3 ? detail::luma8(p[0], p[1], p[2]) : p[0];
        }
    }
}

// Row by row into the grey image, then the chunks after the image data (a
// file cut short after its last row is still reported as truncated).
bool readPngRows(PngReader* reader, const PngLayout* layout, uint8_t* rowBuffer, uint8_t* grey) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    for (uint32_t y = 0; y < layout->height; ++y) {
        png_read_row(reader->png, rowBuffer, nullptr);
        decodedRowToGrey(rowBuffer, layout->width, layout->channels, layout->sampleBits,
                         grey + static_cast<size_t>(y) * layout->width);
    }
    png_read_end(reader->png, nullptr);
    return true;
}

// An interlaced image is read pass by pass without libpng's interlace
// handling: each row of a pass holds that pass's pixels of one image row,
// which are converted to grey and put in their places at once. So no
// decoded image of up to eight bytes a pixel is ever held, only the grey
// one, and every pixel is converted exactly as a non-interlaced one is.
bool readPngPasses(PngReader* reader, const PngLayout* layout, uint8_t* rowBuffer,
                   uint8_t* passGrey, uint8_t* grey) {
    if (setjmp(png_jmpbuf(reader->png))) return false;
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t columns = PNG_PASS_COLS(layout->width, pass);
        const uint32_t rows = PNG_PASS_ROWS(layout->height, pass);
        // libpng skips passes without pixels.
        if (columns == 0 || rows == 0) continue;
        for (uint32_t row = 0; row < rows; ++row) {
            png_read_row(reader->png, rowBuffer, nullptr);
            decodedRowToGrey(rowBuffer, columns, layout->channels, layout->sampleBits, passGrey);
            uint8_t* out = grey + static_cast<size_t>(PNG_ROW_FROM_PASS_ROW(row, pass)) * layout->width;
            for (uint32_t column = 0; column < columns; ++column)
                out[PNG_COL_FROM_PASS_COL(column, pass)] = passGrey[column];
        }
    }
    png_read_end(reader->png, nullptr);
    return true;
}

struct PngReadGuard {
    PngReader& reader;
    ~PngReadGuard() { png_destroy_read_struct(&reader.png, &reader.info, nullptr); }
};

std::string pngFailure(const PngReader& reader) {
    if (reader.truncated) return "truncated PNG data";
    if (reader.damaged) return std::string("corrupt PNG data (") + reader.message + ")";
    if (reader.message[0] == '\0') return "corrupt PNG data";
    return std::string("corrupt PNG data (") + reader.message + ")";
}

}  // namespace

namespace detail {

ReadResult decodePng(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    // The size is checked from the header chunk, which always comes first,
    // before libpng reads on: an absurd size is refused whatever follows.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        auto bigEndian = [data](size_t at) {
            return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                   (uint32_t{data[at + 2]} << 8) | data[at + 3];
        };
        const uint32_t width = bigEndian(16);
        const uint32_t height = bigEndian(20);
        if (!checkImageSize(width, height, limits, result.error)) return result;
        // Deflate expands at most 1032 times: a file too short to hold the
        // rows it announces is cut (or lies), and is refused before the
        // image is allocated.
        if (size >= 26) {
            const int bitDepth = data[24];
            const int colourType = data[25];
            const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
            const uint64_t rowBytes = (uint64_t{width} * channels * bitDepth + 7) / 8 + 1;
            if (rowBytes * height > uint64_t{size} * 1032) {
                result.error = "truncated PNG data";
                return result;
            }
        }
    }
    // libpng allocates an ancillary chunk's claimed length before it reads
    // the chunk: a few bytes claiming a gigabyte would get it. The whole
    // file is here, so every chunk's length is checked against what is left
    // of it first.
    for (size_t at = 8; at + 8 <= size;) {
        const uint64_t length = (uint64_t{data[at]} << 24) | (uint64_t{data[at + 1]} << 16) |
                                (uint64_t{data[at + 2]} << 8) | data[at + 3];
        if (length + 12 > size - at) {
            result.error = "truncated PNG data";
            return result;
        }
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += static_cast<size_t>(length) + 12;
    }
    PngReader reader;
    reader.data = data;
    reader.size = size;
    reader.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, onPngReadError, onPngReadWarning);
    if (reader.png == nullptr) {
        result.error = "out of memory";
        return result;
    }
    PngReadGuard guard{reader};
    // No decompressed text or profile needs more than 8 MB, nor more than
    // the file is long.
    png_set_chunk_malloc_max(reader.png, std::max<png_alloc_size_t>(size, png_alloc_size_t{8} << 20));
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) {
        result.error = "out of memory";
        return result;
    }
    PngLayout layout;
    if (!readPngInfo(&reader, &layout)) {
        result.error = pngFailure(reader);
        return result;
    }
    if (!checkImageSize(layout.width, layout.height, limits, result.error)) return result;
    if (!preparePngDecoding(&reader, &layout)) {
        result.error = pngFailure(reader);
        return result;
    }
    const bool wide = layout.sampleBits == 16;
    if ((layout.sampleBits != 8 && !wide) || layout.channels < 1 || layout.channels > 4 ||
        layout.rowBytes < static_cast<size_t>(layout.width) * layout.channels * (wide ? 2 : 1)) {
        result.error = "unsupported PNG layout";
        return result;
    }
    if (!allocateGrey(result.image, static_cast<int>(layout.width), static_cast<int>(layout.height),
                      result.error))
        return result;

    bool decoded = false;
    std::vector<uint8_t> row(layout.rowBytes);
    if (!layout.interlaced) {
        decoded = readPngRows(&reader, &layout, row.data(), result.image.pixels.data());
    } else {
        std::vector<uint8_t> passGrey(layout.width);
        decoded = readPngPasses(&reader, &layout, row.data(), passGrey.data(),
                                result.image.pixels.data());
    }
    if (decoded && reader.damaged) decoded = false;
    if (!decoded) {
        const std::string error = pngFailure(reader);
        result = ReadResult{};
        result.error = error;
        return result;
    }

    if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
        addConversion(result.conversion, "palette expanded");
        if (!layout.greyPalette) addConversion(result.conversion, "RGB converted to grey (BT.601)");
    } else if (layout.colourType & PNG_COLOR_MASK_COLOR) {
        addConversion(result.conversion, "RGB converted to grey (BT.601)");
    }
    if (layout.bitDepth == 16) {
        addConversion(result.conversion, "16-bit samples reduced to 8 bits");
    } else if (layout.bitDepth < 8 && layout.colourType == PNG_COLOR_TYPE_GRAY) {
        addConversion(result.conversion,
                      std::to_string(layout.bitDepth) + "-bit samples expanded to 8 bits");
    }
    if (layout.channels == 2 || layout.channels == 4) addConversion(result.conversion, "alpha dropped");
    result.resolution = {ppiFromPerMetre(layout.perMetreX), ppiFromPerMetre(layout.perMetreY)};
    if (!result.resolution.known()) result.resolution = {};
    result.bits = layout.bitDepth;
    result.channels = layout.colourType == PNG_COLOR_TYPE_PALETTE ? 1
                      : layout.colourType == PNG_COLOR_TYPE_GRAY  ? 1
                      : layout.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                      : layout.colourType == PNG_COLOR_TYPE_RGB ? 3
                                                                 : 4;
    result.ok = true;
    return result;
}

}  // namespace detail

bool writeRgbPngLines(const std::string& path, const uint8_t* lines, int width, int height,
                      std::string& error, const Resolution& resolution, int threads) {
    if (lines == nullptr || width <= 0 || height <= 0) {
        error = "no image to write";
        return false;
    }
    return detail::writeRgbPngLines(path, lines, width, height, threads, error, resolution);
}

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int channels,
              std::string& error, const Resolution& resolution) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        error = "no image to write";
        return false;
    }
    if (channels != 1 && channels != 3) {
        error = "unsupported channel count " + std::to_string(channels) + " (1 or 3)";
        return false;
    }
    // Grey images (cut-outs and prints: ridge texture throughout) gain next
    // to nothing from string matching; coded with Huffman codes alone they
    // are written in a fifth of zlib's time.
    if (channels == 1)
        return detail::writePngHuffman(path, pixels, width, height, 1, error, resolution);
    // Colour pictures (overlays: a print with flat drawn shapes) repeat
    // their pixels; the rows get the filter bytes the coder reads them with.
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> lines;
    try {
        lines.resize((stride + 1) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    for (int y = 0; y < height; ++y)
        std::memcpy(lines.data() + static_cast<size_t>(y) * (stride + 1) + 1,
                    pixels + static_cast<size_t>(y) * stride, stride);
    return detail::writeRgbPngLines(path, lines.data(), width, height, 1, error, resolution);
}

}  // namespace talvik::io
