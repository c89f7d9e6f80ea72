/*
 * Writes one TIFF through libtiff from a flat list of samples, as 16 x 16 tiles or as strips of 4
 * rows. The tags come first, because libtiff works out its buffer sizes and its compression from
 * them, and the pixels follow. Both layouts share two helpers: one finds a sample in the caller's
 * list, the other places it in a zeroed tile or row buffer at the right bit position.
 */
#include "tiff_files.h"

#include <tiffio.h>

#include <cstring>
#include <stdexcept>

namespace talvik::test {

// libtiff's default error handling: a failure there is a fault of the test
// itself and may abort it.
void writeRawTiff(const std::string& path, int width, int height, int samplesPerPixel, int bits,
                  int photometric, const std::vector<uint16_t>& samples, bool tiled,
                  const std::vector<PaletteEntry>& palette) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("cannot write " + path);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    const bool greyish = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // A channel beyond those the photometric value accounts for has to be declared; here it is
    // alpha that is not premultiplied into the colour.
    if ((greyish && samplesPerPixel == 2) || (photometric == PHOTOMETRIC_RGB && samplesPerPixel == 4)) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint16_t> red, green, blue;
    if (photometric == PHOTOMETRIC_PALETTE) {
        // The colour map must have 2^bits entries whatever the palette's length, so entries past
        // its end stay black and palette colours beyond the map are dropped.
        const size_t entries = size_t{1} << bits;
        red.assign(entries, 0);
        green.assign(entries, 0);
        blue.assign(entries, 0);
        for (size_t i = 0; i < palette.size() && i < entries; ++i) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and
            // 0 stays 0.
            red[i] = static_cast<uint16_t>(palette[i].r * 257);
            green[i] = static_cast<uint16_t>(palette[i].g * 257);
            blue[i] = static_cast<uint16_t>(palette[i].b * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    const int perPixel = samplesPerPixel;
    auto sample = [&](int x, int y, int c) {
        return samples[(static_cast<size_t>(y) * width + x) * perPixel + c];
    };
    auto pack = [&](std::vector<uint8_t>& out, size_t index, uint16_t v) {
        if (bits == 16) {
            // libtiff takes 16-bit samples in the machine's own byte order, so there is no
            // swapping as in the PNG writer.
            std::memcpy(out.data() + 2 * index, &v, 2);
        } else if (bits == 8) {
            out[index] = static_cast<uint8_t>(v);
        } else {
            // At 4 bits, index 3 starts at bit 12 and lands in the low half of byte 1, with a
            // shift of 0. The OR relies on the buffer starting at zero.
            const size_t bit = index * bits;
            out[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
        }
    };
    if (tiled) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        const size_t tileBytes = static_cast<size_t>(TIFFTileSize(tiff));
        for (int ty = 0; ty < height; ty += 16) {
            for (int tx = 0; tx < width; tx += 16) {
                std::vector<uint8_t> tile(tileBytes, 0);
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        // Tiles are stored whole even at the edges. For a width of 20, the second
                        // tile holds columns 16 to 19 and the rest stays zero.
                        if (tx + x >= width || ty + y >= height) continue;
                        for (int c = 0; c < perPixel; ++c)
                            pack(tile, (static_cast<size_t>(y) * 16 + x) * perPixel + c,
                                 sample(tx + x, ty + y, c));
                    }
                }
                // The position is given in pixels, not as a tile number.
                TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
        for (int y = 0; y < height; ++y) {
            // A new zeroed buffer for each row, since narrow samples are ORed in and would mix
            // with the row before.
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)), 0);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < perPixel; ++c)
                    pack(row, static_cast<size_t>(x) * perPixel + c, sample(x, y, c));
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
    }
    // Flushes the last data and writes the directory, without which the file could not be read.
    TIFFClose(tiff);
}

}  // namespace talvik::test
