// Writes the seed corpora of the fuzz targets into <fuzz folder>/corpus/:
// hands and patterns for the segmentation, rectangles for the extraction,
// small files of every format for the image readers, NIST's img.wsq for
// the WSQ decoder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "imageio/an2k/transaction_writer.h"
#include "imageio/image_io.h"
#include "support/images.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Low byte first, the order in which FuzzInput::u16 reads: 599, which is 0x0257, becomes 57 02.
// Bits above the sixteenth are dropped, so a side or coordinate has to fit 16 bits before it gets
// here.
void put16(Bytes& bytes, unsigned value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Replaces a file of the same name, so a second run refreshes the corpus. The stream creates no
// folders: the folder has to exist before the first call, which is why the seed functions start
// with create_directories.
void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty vector, not an error.
Bytes readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Nearest-pixel reduction of an image to w x h.
talvik::test::GreyImage reduced(const talvik::test::GreyImage& image, int w, int h) {
    talvik::test::GreyImage small = talvik::test::makeImage(w, h, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Multiplying before dividing keeps the whole picture in reach and the index inside
            // it: from 600 to 64 columns, x = 63 reads column 63 * 600 / 64 = 590. Dividing first
            // would step by 9 and stop at 567.
            small.at(x, y) = image.at(x * image.width / w, y * image.height / h);
        }
    }
    return small;
}

// The mode bits that let the size through: large sides, tall shapes.
uint8_t shapeBits(int width, int height) {
    // Without these bits the target folds the size: 2999 modulo 2048 would turn a width of 3000
    // into 952, and 999 modulo 4 * 50 a height of 1000 into 200. A side of exactly 2048, or a
    // height of exactly 4 * width, survives the modulo, as the side minus 1 is what is stored.
    return static_cast<uint8_t>((width > 2048 || height > 2048 ? 2 : 0) |
                                (height > 4 * width ? 4 : 0));
}

// A segmentation seed of the given size showing a small picture.
Bytes pictureSeed(int width, int height, const talvik::test::GreyImage& picture) {
    // The order and widths of these fields are the input format described at segmentationTarget.
    // For 600 x 750 with a 64 x 80 picture: 57 02, ED 02, mode 1, 63, 79, then 5120 pixels, 5127
    // bytes in all.
    Bytes bytes;
    put16(bytes, static_cast<unsigned>(width - 1));
    put16(bytes, static_cast<unsigned>(height - 1));
    bytes.push_back(static_cast<uint8_t>(1 | shapeBits(width, height)));
    // One byte holds a side minus 1, so a picture side may be 1 to 256; a larger one would wrap
    // and no longer match the pixels that follow.
    bytes.push_back(static_cast<uint8_t>(picture.width - 1));
    bytes.push_back(static_cast<uint8_t>(picture.height - 1));
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    return bytes;
}

// A segmentation seed whose pixels are the given bytes, repeated.
Bytes tiledSeed(int width, int height, const Bytes& tile) {
    Bytes bytes;
    put16(bytes, static_cast<unsigned>(width - 1));
    put16(bytes, static_cast<unsigned>(height - 1));
    // Mode bit 0 stays clear, so the target takes the bytes right after the mode byte as pixels;
    // no picture size may stand between them.
    bytes.push_back(shapeBits(width, height));
    bytes.insert(bytes.end(), tile.begin(), tile.end());
    return bytes;
}

void segmentationSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    using talvik::test::drawHand;
    // The hand is drawn at the full size and then reduced, and the target scales it up again. The
    // small pictures keep the proportions of the image, as 64 x 80 does for 600 x 750, so the hand
    // isn't stretched.
    write(folder / "hand_right", pictureSeed(600, 750, reduced(drawHand(600, 750, false), 64, 80)));
    write(folder / "hand_left", pictureSeed(900, 1200, reduced(drawHand(900, 1200, true), 60, 80)));
    write(folder / "hand_narrow", pictureSeed(300, 900, reduced(drawHand(300, 900, false), 40, 120)));
    write(folder / "hand_large", pictureSeed(3000, 3750, reduced(drawHand(3000, 3750, true), 48, 60)));
    const auto golden = talvik::test::readPgm(talvik::test::testDataPath("golden/right_1200x1500.pgm"));
    write(folder / "golden_right", pictureSeed(1200, 1500, reduced(golden, 96, 120)));
    const auto tilted = talvik::test::readPgm(talvik::test::testDataPath("golden/left_tilted_1600x2000.pgm"));
    write(folder / "golden_tilted", pictureSeed(800, 1000, reduced(tilted, 80, 100)));
    write(folder / "white", tiledSeed(400, 500, {255}));
    write(folder / "black", tiledSeed(400, 500, {0}));
    // The width is even, so each row starts with 0 again and the pixels form columns one pixel
    // wide.
    write(folder / "checkerboard", tiledSeed(1000, 250, {0, 255}));
    // The tile is two full rows of 1000 pixels, one white and one black, so its length has to stay
    // twice the width given below for the rows to alternate.
    Bytes stripes(1000 * 2, 255);
    std::fill(stripes.begin() + 1000, stripes.end(), 0);
    write(folder / "stripes", tiledSeed(1000, 250, stripes));
    Bytes noise;
    // A linear congruential generator with a fixed start, so each run writes the same bytes. The
    // top byte is taken because the low bits of such a generator repeat after few steps. The 997
    // bytes are a prime count, so in a 640-pixel-wide image no two of the 480 rows start at the
    // same place in the tile.
    uint32_t state = 12345;
    for (int i = 0; i < 997; ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(static_cast<uint8_t>(state >> 24));
    }
    write(folder / "noise", tiledSeed(640, 480, noise));
    write(folder / "tall_limit", tiledSeed(50, 1000, {0, 40, 250}));
    write(folder / "too_tall", tiledSeed(10, 300, {0}));
    write(folder / "wide", tiledSeed(2048, 30, noise));
}

void extractionSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    // Appends what extractionTarget reads after the corners: the two sides minus 1, then the
    // pixels, which it repeats over the image. Sides may be 1 to 512, since the target takes them
    // modulo 512. The products wrap at 256, but 37 is odd, so the 61 bytes all differ.
    const auto image = [](Bytes bytes, int width, int height) {
        put16(bytes, static_cast<unsigned>(width - 1));
        put16(bytes, static_cast<unsigned>(height - 1));
        for (int i = 0; i < 61; ++i) {
            bytes.push_back(static_cast<uint8_t>(i * 37));
        }
        return bytes;
    };
    // The leading 0 picks mode 0, where the target copies eight raw doubles. Exactly eight values
    // are needed: with fewer, the bytes of the size and pixels would be read as corners. The bytes
    // are in the order of the machine that runs this.
    const auto doubles = [](std::initializer_list<double> values) {
        Bytes bytes = {0};
        for (const double value : values) {
            uint8_t raw[sizeof value];
            std::memcpy(raw, &value, sizeof value);
            bytes.insert(bytes.end(), raw, raw + sizeof value);
        }
        return bytes;
    };
    // Mode 1. The cast through uint16_t keeps a negative value's two's complement bits, which
    // FuzzInput::s16 turns back into the same number.
    const auto integers = [](std::initializer_list<int> values) {
        Bytes bytes = {1};
        for (const int value : values) {
            put16(bytes, static_cast<unsigned>(static_cast<uint16_t>(value)));
        }
        return bytes;
    };
    // Mode 2, with the inverse of the target's scaling: positions in quarters, sides in eighths,
    // the angle in 1/4096 radian, so 700 is about 0.17. Positions have to stay within about 8191
    // either way and sides up to 8191 to fit 16 bits.
    const auto rotated = [](int x, int y, unsigned along, unsigned down, int angle, uint8_t jitter) {
        Bytes bytes = {2};
        put16(bytes, static_cast<unsigned>(static_cast<uint16_t>(x * 4)));
        put16(bytes, static_cast<unsigned>(static_cast<uint16_t>(y * 4)));
        put16(bytes, along * 8);
        put16(bytes, down * 8);
        put16(bytes, static_cast<unsigned>(static_cast<uint16_t>(angle)));
        bytes.push_back(jitter);
        // The size of the push, 40 / 16 = 2.5, multiplied by jitter >> 3. Jitter 0 therefore moves
        // nothing, while 0xFB has 3 in its low bits and 31 above them and moves the fourth corner
        // value by 77.5.
        bytes.push_back(40);
        return bytes;
    };
    write(folder / "tilted", image(doubles({27.2, 33.3, 10.3, 25.4, 15, 10, 31.9, 17.9}), 64, 48));
    // NaN sits in x0, which the target's size formula doesn't use. The others promise 4 x 1 bytes,
    // so this seed gets past the sizing branch and into Talvik_extract.
    write(folder / "not_a_number", image(doubles({NAN, 1, 2, 3, 4, 5, 6, 7}), 64, 48));
    // The difference of 1e300 overflows when squared, the formula gives -1, and the target takes
    // the branch that only sizes.
    write(folder / "infinite", image(doubles({INFINITY, -INFINITY, 0, 0, 1e300, -1e300, 5, 5}), 64, 48));
    // Corner 2 is the top left, 3 the top right, 1 the bottom left and 0 the bottom right. The
    // sides of 30 and 20 give sqrt(31 * 31 + 1) + 0.5 and sqrt(1 + 21 * 21) + 0.5, cut to 31 x 21.
    write(folder / "axis_aligned", image(integers({40, 30, 10, 30, 10, 10, 40, 10}), 64, 48));
    write(folder / "equal", image(integers({5, 5, 5, 5, 5, 5, 5, 5}), 8, 8));
    // Corners 1 and 3 have changed places, which reverses the turning direction of the rectangle.
    write(folder / "mirrored", image(integers({30, 30, 40, 11, 10, 10, 11, 29}), 64, 48));
    write(folder / "rotated", image(rotated(20, 5, 30, 20, 700, 0), 64, 48));
    write(folder / "rotated_outside", image(rotated(-300, 900, 50, 40, -2000, 0), 64, 48));
    write(folder / "rotated_jitter", image(rotated(10, 10, 100, 200, 300, 0xFB), 300, 400));
}

// Starts behind the two-byte start-of-image marker, so 0 can't be a real position and means not
// found. The search compares raw bytes and doesn't step over segments; it returns the first match.
size_t markerAt(const Bytes& bytes, uint8_t marker) {
    for (size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == marker) return i;
    }
    return 0;
}

// One seed for each kind of JPEG damage the reader refuses.
void damagedJpegSeeds(const fs::path& folder, const Bytes& good) {
    const size_t frame = markerAt(good, 0xC0);
    const size_t scan = markerAt(good, 0xDA);
    if (frame == 0 || scan == 0) return;
    Bytes extraneous = good;
    // The last two bytes are the end-of-image marker, so the extra bytes land between the coded
    // data and that marker.
    extraneous.insert(extraneous.end() - 2, 16, 0x5A);
    write(folder / "jpeg_extraneous_bytes.jpg", extraneous);
    Bytes arithmetic = good;
    // 0xC0 announces a baseline Huffman frame, 0xC9 a sequential one with arithmetic coding; the
    // coded data stays as it was.
    arithmetic[frame + 1] = 0xC9;
    write(folder / "jpeg_arithmetic_frame.jpg", arithmetic);
    Bytes shorter = good;
    // Behind the frame marker come two length bytes and one for the precision, so the height is at
    // offsets 5 and 6, high byte first. It becomes 4 while the scan still holds all 9 rows.
    shorter[frame + 6] = 4;
    shorter[frame + 5] = 0;
    write(folder / "jpeg_frame_height_changed.jpg", shorter);
    Bytes noise = good;
    // A scan header for one component takes 10 bytes with its marker, so starting at 16 leaves it
    // whole, and the end marker is kept too. The modulo 255 never gives 0xFF, so the noise can't
    // form a marker.
    for (size_t i = scan + 16; i + 2 < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>((i * 73) % 255);
    }
    write(folder / "jpeg_noise_scan.jpg", noise);
}

// The same for PNG: a wrong Adler-32 after the last row (libpng only
// warns), and a checksum error in an ancillary chunk.
void damagedPngSeeds(const fs::path& folder, const Bytes& good) {
    // The IDAT chunk follows the 8-byte signature and the 25-byte header.
    const size_t idat = 33;
    // Twelve bytes are a chunk's length, type and checksum. If another chunk stands at this place,
    // no damaged PNG is written.
    if (good.size() < idat + 12 || std::memcmp(good.data() + idat + 4, "IDAT", 4) != 0) return;
    const uint32_t length = (uint32_t{good[idat]} << 24) | (uint32_t{good[idat + 1]} << 16) |
                            (uint32_t{good[idat + 2]} << 8) | good[idat + 3];
    Bytes badCheck = good;
    // The zlib stream ends with its Adler-32, so the last data byte of the chunk belongs to that
    // checksum as long as one IDAT holds the whole stream.
    badCheck[idat + 8 + length - 1] ^= 0x5A;
    // The chunk's CRC covers type and data but not the length, hence the start at idat + 4 and
    // length + 4 bytes. It is renewed, high byte first, so that the reader gets past it to the
    // wrong Adler-32.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, badCheck.data() + idat + 4, static_cast<unsigned>(length + 4)));
    for (int i = 0; i < 4; ++i) {
        badCheck[idat + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    write(folder / "png_bad_adler32.png", badCheck);
    Bytes text = good;
    // Two data bytes, the keyword "a" and its terminating zero with no text, followed by 1, 2, 3,
    // 4 in place of the CRC.
    const Bytes chunk = {0, 0, 0, 2, 't', 'E', 'X', 't', 'a', 0, 1, 2, 3, 4};
    text.insert(text.begin() + idat, chunk.begin(), chunk.end());
    write(folder / "png_text_crc_error.png", text);
}

void put32le(Bytes& bytes, uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// A directory claiming 16384 x 16384 pixels in 64 x 64 tiles of 256 x 256
// whose byte counts are 0 (or too small to hold the pixels).
Bytes tiledClaim(uint32_t tileBytes) {
    constexpr uint32_t kTiles = 64 * 64;
    // Tag, type (3 is a 16-bit value, 4 a 32-bit one), count and value, in rising order of tags as
    // TIFF asks. The tables start at 134: 8 bytes of header, 2 for the entry count, 10 entries of
    // 12 and 4 for the next directory. Adding or removing an entry moves 134 here and below, and
    // the count written before the entries.
    const uint32_t entries[][4] = {{256, 4, 1, 16384}, {257, 4, 1, 16384}, {258, 3, 1, 8},
                                   {259, 3, 1, 8},     {262, 3, 1, 1},     {277, 3, 1, 1},
                                   {322, 4, 1, 256},   {323, 4, 1, 256},   {324, 4, kTiles, 134},
                                   {325, 4, kTiles, 134 + 4 * kTiles}};
    Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    put16(bytes, 10);
    for (const auto& e : entries) {
        put16(bytes, e[0]);
        put16(bytes, e[1]);
        put32le(bytes, e[2]);
        // A 16-bit value fills the first half of the four-byte field, and the rest is padding.
        if (e[1] == 3) {
            put16(bytes, e[3]);
            put16(bytes, 0);
        } else {
            put32le(bytes, e[3]);
        }
    }
    put32le(bytes, 0);
    // Both tables have 4096 entries of 4 bytes, so the data starts at 134 + 32768 = 32902. All
    // tiles share that offset, which keeps the file near 33 kB while it claims 2^28 pixels.
    const uint32_t data = 134 + 8 * kTiles;
    for (uint32_t i = 0; i < kTiles; ++i) put32le(bytes, data);
    for (uint32_t i = 0; i < kTiles; ++i) put32le(bytes, tileBytes);
    // The 8 spare bytes keep the shared offset inside the file even when tileBytes is 0.
    bytes.insert(bytes.end(), tileBytes + 8, 0);
    return bytes;
}

void tiffClaimSeeds(const fs::path& folder) {
    write(folder / "tiff_zero_tile_counts.tif", tiledClaim(0));
    write(folder / "tiff_small_tiles.tif", tiledClaim(8));
}

void put16le(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// A BMP of the given information header fields, palette and pixel bytes.
Bytes bmpFile(int width, int height, int bits, uint32_t compression, const Bytes& palette,
              const Bytes& pixels, const Bytes& masks = {}) {
    Bytes info;
    put32le(info, 40);
    put32le(info, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits; in BMP it means that the rows run from
    // top to bottom.
    put32le(info, static_cast<uint32_t>(height));
    put16le(info, 1);
    put16le(info, static_cast<uint32_t>(bits));
    put32le(info, compression);
    put32le(info, static_cast<uint32_t>(pixels.size()));
    // Pixels per metre, 500 per inch.
    put32le(info, 19685);
    put32le(info, 19685);
    put32le(info, static_cast<uint32_t>(palette.size() / 4));
    put32le(info, 0);
    info.insert(info.end(), masks.begin(), masks.end());
    info.insert(info.end(), palette.begin(), palette.end());
    Bytes file = {'B', 'M'};
    // The file header takes 14 bytes. For palette.bmp that is 14 + 40 + 16 + 24 = 94 bytes, with
    // the pixels at offset 70. Masks and palette count as part of info, so the offset stays right
    // with either.
    put32le(file, static_cast<uint32_t>(14 + info.size() + pixels.size()));
    put32le(file, 0);
    put32le(file, static_cast<uint32_t>(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// One of each kind the BMP reader takes: palette rows, runs, colour rows
// (either way up) and bit fields.
void bmpSeeds(const fs::path& folder) {
    Bytes palette;
    for (int i = 0; i < 4; ++i) palette.insert(palette.end(), {static_cast<uint8_t>(i * 60), static_cast<uint8_t>(i * 20), 200, 0});
    Bytes indices;
    // Five indices and three zeros, as BMP rows are padded to a multiple of 4 bytes.
    for (int y = 0; y < 3; ++y) indices.insert(indices.end(), {0, 1, 2, 3, 1, 0, 0, 0});
    write(folder / "palette.bmp", bmpFile(5, 3, 8, 0, palette, indices));
    // Row one: a run of two 1s, then three literal indices 3, 2, 1 with a pad byte, and the end of
    // the line. Row two: a jump of one pixel, a run of four 2s and the end of the line. Then comes
    // the end of the bitmap, so the third row gets no data.
    write(folder / "rle8.bmp", bmpFile(5, 3, 8, 1, palette,
                                       {2, 1, 0, 3, 3, 2, 1, 0, 0, 0, 0, 2, 1, 0, 4, 2, 0, 0, 0, 1}));
    // Five pixels alternating between 1 and 2, the end of the line, three literal pixels 3, 1, 2
    // in two bytes, and the end of the bitmap two pixels short of the row's width.
    write(folder / "rle4.bmp", bmpFile(5, 2, 4, 2, palette, {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1}));
    Bytes rgb;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 80), 90});
        rgb.push_back(0);
    }
    write(folder / "rgb.bmp", bmpFile(5, 3, 24, 0, {}, rgb));
    write(folder / "rgb_top_down.bmp", bmpFile(5, -3, 24, 0, {}, rgb));
    Bytes masks;
    for (uint32_t mask : {0xf800u, 0x07e0u, 0x001fu}) put32le(masks, mask);
    // Three rows of five 16-bit pixels, each with 2 bytes of padding.
    Bytes wide(5 * 2 * 3 + 3 * 2, 0x5a);
    write(folder / "fields565.bmp", bmpFile(5, 3, 16, 3, {}, wide, masks));
}

// The JPEG 2000 header target's seeds: the writer's file, its bare
// codestream, and the file cut inside its boxes.
void jp2HeaderSeeds(const fs::path& folder, const Bytes& jp2) {
    fs::create_directories(folder);
    write(folder / "grey.jp2", jp2);
    // Start of codestream followed at once by the SIZ marker. Searching for all four bytes makes a
    // chance match inside the boxes less likely than two would.
    static const uint8_t kSoc[] = {0xff, 0x4f, 0xff, 0x51};
    const auto soc = std::search(jp2.begin(), jp2.end(), kSoc, kSoc + 4);
    write(folder / "bare.j2k", Bytes(soc, jp2.end()));
    // The file has to be at least 60 bytes long for this range to be valid.
    write(folder / "cut_in_boxes.jp2", Bytes(jp2.begin(), jp2.begin() + 60));
}

void imageReaderSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    talvik::io::GreyImage image;
    image.width = 12;
    image.height = 9;
    for (int i = 0; i < image.width * image.height; ++i) {
        image.pixels.push_back(static_cast<uint8_t>(i * 7));
    }
    std::string error;
    const fs::path scratch = fs::temp_directory_path() / "talvik_fuzz_seed";
    for (const char* extension : {".png", ".pgm", ".jpg", ".tif", ".jp2"}) {
        const fs::path file = scratch.string() + extension;
        if (!talvik::io::writeImage(file.string(), image, error, talvik::io::Resolution{500, 500})) {
            // A format that can't be written is named and skipped, and the others still get their
            // seeds.
            std::fprintf(stderr, "%s: %s\n", extension, error.c_str());
            continue;
        }
        const Bytes bytes = readFile(file);
        write(folder / (std::string("grey") + extension), bytes);
        fs::remove(file);
        // The damaged variants are made from the bytes just written, so they exist only when their
        // format could be written.
        if (std::strcmp(extension, ".jpg") == 0) damagedJpegSeeds(folder, bytes);
        if (std::strcmp(extension, ".png") == 0) damagedPngSeeds(folder, bytes);
        if (std::strcmp(extension, ".jp2") == 0) jp2HeaderSeeds(folder.parent_path() / "jp2_header", bytes);
    }
    bmpSeeds(folder);
    tiffClaimSeeds(folder);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < image.width * image.height; ++i) {
        rgb.insert(rgb.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 128});
    }
    const fs::path png = scratch.string() + ".png";
    if (talvik::io::writePng(png.string(), rgb.data(), image.width, image.height, 3, error)) {
        const Bytes bytes = readFile(png);
        write(folder / "rgb.png", bytes);
        write(folder / "truncated.png", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
        fs::remove(png);
    }
    // A 3 x 2 colour image: 3 * 2 * 3 = 18 sample bytes follow the header.
    Bytes ppm = {'P', '6', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n'};
    for (int i = 0; i < 18; ++i) {
        ppm.push_back(static_cast<uint8_t>(i * 14));
    }
    write(folder / "colour.ppm", ppm);
    const std::string pgm16 = "P5\n2 2\n65535\n";
    Bytes wide(pgm16.begin(), pgm16.end());
    // Two bytes per sample, high byte first in PGM, for 2 x 2 pixels; the first sample is 0x001F.
    for (int i = 0; i < 8; ++i) {
        wide.push_back(static_cast<uint8_t>(i * 31));
    }
    write(folder / "sixteen_bit.pgm", wide);
    write(folder / "nist.wsq", readFile(talvik::test::testDataPath("wsq/img.wsq")));
}

// NIST's img.wsq, whole and damaged: cut after its frame header and in its
// coded data, and with its frame made larger than its data.
void wsqSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    const Bytes good = readFile(talvik::test::testDataPath("wsq/img.wsq"));
    write(folder / "img.wsq", good);
    write(folder / "header_only.wsq", Bytes(good.begin(), good.begin() + 596));
    write(folder / "cut_data.wsq", Bytes(good.begin(), good.begin() + 3000));
    Bytes larger = good;
    // Height and width are 16-bit values with the high byte first, so 0x01 and 0x40 make 320. The
    // offsets here and the cut at 596 belong to this very file and have to be found again if it is
    // replaced.
    larger[584] = larger[586] = 0x40;  // 320 x 320
    larger[583] = larger[585] = 0x01;
    write(folder / "larger_frame.wsq", larger);
}

// Transactions of every kind of record the reader takes apart, with small
// images: raw, PNG, JPEG and WSQ, a repeated image field, and two damaged
// ones.
void an2kSeeds(const fs::path& folder, const fs::path& imageFolder) {
    namespace an2k = talvik::io::an2k;
    fs::create_directories(folder);
    // Both files are written by imageReaderSeeds, which therefore has to run first; if one is
    // absent, its records carry an empty image.
    const Bytes png = readFile(imageFolder / "grey.png");
    const Bytes jpeg = readFile(imageFolder / "grey.jpg");
    const std::string raw(12 * 9, '\x80');
    std::vector<an2k::WrittenField> repeated =
        an2k::palmRecordFields(4, 10, 23, 12, 9, "PNG", std::string(png.begin(), png.end()));
    // The second field 999 goes before the record's last field, not after it.
    repeated.insert(repeated.end() - 1, {999, "80"});
    std::vector<an2k::WrittenField> slap =
        an2k::palmRecordFields(5, 0, 13, 12, 9, "JPEGB", std::string(jpeg.begin(), jpeg.end()));
    // The pairs list type and number of each following record in the same order: type 4 has number
    // 1, the three of type 15 have 2, 3 and 4, and so on. A record added below needs its pair
    // here.
    const std::string bytes =
        an2k::typeOneRecord({{2, 0}, {4, 1}, {15, 2}, {15, 3}, {15, 4}, {14, 5}, {9, 6}}) +
        an2k::taggedRecord(2, {{2, "00"}, {3, "text"}}) +
        an2k::typeFourRecord(1, 0, 2, 12, 9, 0, raw) +
        an2k::taggedRecord(15, an2k::palmRecordFields(2, 10, 21, 12, 9, "NONE", raw)) +
        an2k::taggedRecord(15, an2k::palmRecordFields(3, 10, 20, 12, 9, "PNG",
                                                      std::string(png.begin(), png.end()))) +
        an2k::taggedRecord(15, repeated) + an2k::taggedRecord(14, slap) +
        an2k::taggedRecord(9, {{2, "06"}, {3, "0"}, {4, "U"}});
    write(folder / "records.an2", Bytes(bytes.begin(), bytes.end()));
    write(folder / "cut.an2", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3)));
    // The record names WSQ20 as its compression but carries JPEG bytes.
    const std::string wrongCode =
        an2k::typeOneRecord({{15, 1}}) +
        an2k::taggedRecord(15, an2k::palmRecordFields(1, 10, 21, 12, 9, "WSQ20",
                                                      std::string(jpeg.begin(), jpeg.end())));
    write(folder / "wrong_code.an2", Bytes(wrongCode.begin(), wrongCode.end()));
    // NIST's img.wsq in a binary and a tagged record, the decoder behind them.
    const Bytes wsq = readFile(talvik::test::testDataPath("wsq/img.wsq"));
    const std::string wsqBytes(wsq.begin(), wsq.end());
    const std::string wsqRecords =
        an2k::typeOneRecord({{4, 1}, {14, 2}}) + an2k::typeFourRecord(1, 0, 2, 256, 256, 1, wsqBytes) +
        an2k::taggedRecord(14, an2k::palmRecordFields(2, 0, 13, 256, 256, "WSQ20", wsqBytes));
    write(folder / "wsq_records.an2", Bytes(wsqRecords.begin(), wsqRecords.end()));
}

}  // namespace

// The order of the calls matters in one place: an2kSeeds reads images that imageReaderSeeds has
// written. The latter also fills corpus/jp2_header beside its own folder, which is why that target
// has no call of its own here.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvik_fuzz_seeds <fuzz folder>\n");
        return 2;
    }
    const fs::path corpus = fs::path(argv[1]) / "corpus";
    segmentationSeeds(corpus / "segmentation");
    extractionSeeds(corpus / "extraction");
    imageReaderSeeds(corpus / "image_reader");
    wsqSeeds(corpus / "wsq");
    an2kSeeds(corpus / "an2k", corpus / "image_reader");
    return 0;
}
