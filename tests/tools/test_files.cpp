/*
 * Makes the image files the tests read, removes them afterwards and holds the checks on what the
 * library returns. Paths from tempPath carry a prefix naming the process, and the clean-up at the
 * end of the run finds files by that same prefix, so a file named in another way stays behind. The
 * raw PNG and JPEG writers call libpng and libjpeg directly, whereas encodedPicture goes through
 * the library's own writeImage. A file that cannot be opened throws; a wrong result is a non-fatal
 * expectation, so the test carries on.
 */
#include "test_files.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace talvik::test {

namespace {

// The underscore after the process id matters: without it the prefix of process 12 would also
// match the files of process 123.
std::string tempPrefix() { return "talvik_io_" + std::to_string(::getpid()) + "_"; }

// Removes this process's files from the temporary folder after the tests.
class TempFiles : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        const std::string prefix = tempPrefix();
        for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir(), ignored)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                std::filesystem::remove_all(entry.path(), ignored);
        }
    }
};

// Runs during static initialisation, before the tests start; GoogleTest takes ownership of the
// object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kTempFiles =
    ::testing::AddGlobalTestEnvironment(new TempFiles);

}  // namespace

std::string tempPath(const std::string& name) { return ::testing::TempDir() + tempPrefix() + name; }

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this check covers it as well.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the bytes raw, with no whitespace skipped; an empty file gives
    // an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writers below use the libraries' default error handling: a failure
// there is a fault of the test itself and may abort it.

void writeRawPng(const std::string& path, int width, int height, int colourType, int bitDepth,
                 const std::vector<uint16_t>& samples, bool interlaced,
                 const std::vector<PaletteEntry>& palette) {
    int channels = 1;
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
    if (colourType == PNG_COLOR_TYPE_RGB) channels = 3;
    if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
    // Checked before the file is opened, so a mismatch leaves no file behind; 3 x 2 RGB needs 18
    // samples.
    if (samples.size() != static_cast<size_t>(width) * height * channels)
        throw std::runtime_error("writeRawPng: wrong sample count");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const PaletteEntry& e : palette) colours.push_back({e.r, e.g, e.b});
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    // Writes the palette along with the header, so the palette has to be set before this.
    png_write_info(png, info);
    // Pack the samples into rows as the file stores them.
    const size_t rowBytes = (static_cast<size_t>(width) * channels * bitDepth + 7) / 8;
    // Each row starts on a fresh byte: 5 samples of 2 bits take 10 bits, so 2 bytes. The zero fill
    // is needed because narrow samples are ORed in.
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes, 0));
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * channels; ++i) {
            const uint16_t v = samples[static_cast<size_t>(y) * width * channels + i];
            if (bitDepth == 16) {
                // PNG stores 16-bit samples high byte first.
                rows[y][2 * i] = static_cast<uint8_t>(v >> 8);
                rows[y][2 * i + 1] = static_cast<uint8_t>(v & 0xff);
            } else if (bitDepth == 8) {
                rows[y][i] = static_cast<uint8_t>(v);
            } else {
                // Narrow samples fill each byte from its high bits. At 2 bits, sample 5 starts at
                // bit 10, so it goes into byte 1, shifted left by 8 - 2 - 2 = 4.
                const int bit = i * bitDepth;
                rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Needs all the rows at once, since libpng goes over them several times for an interlaced
    // image.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void writeRawJpeg(const std::string& path, int width, int height, int components,
                  const std::vector<uint8_t>& samples, int quality) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    // Has to be set before jpeg_set_defaults, which picks the file's colour space from it.
    info.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults subsample the chroma of RGB input, so the factors are reset to 1 after them and
    // before compression starts.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       static_cast<size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

std::vector<uint8_t> inflated(const std::vector<uint8_t>& stream, size_t expected) {
    // The 16 spare bytes let a stream slightly longer than expected inflate and show its real
    // size; the caller has to compare that size, as only the status is checked here.
    std::vector<uint8_t> out(expected + 16);
    uLongf size = out.size();
    const int status = uncompress(out.data(), &size, stream.data(), stream.size());
    EXPECT_EQ(status, Z_OK) << "zlib refused the stream";
    out.resize(status == Z_OK ? size : 0);
    return out;
}

std::vector<uint8_t> testPicture(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Each gradient adds at most 127, so the far corner reaches 254; a side of 1 divides
            // by 1 instead of 0.
            int v = (x * 255) / (width > 1 ? width - 1 : 1) / 2 + (y * 255) / (height > 1 ? height - 1 : 1) / 2;
            if (x > width / 4 && x < width / 2 && y > height / 3 && y < height / 2) v = 20;
            // At 120 x 90 this covers rows 68 and below. Pixel (8, 72) has 1 + 9 = 10, which is
            // even, so its 8 + 103 = 111 becomes 144.
            if (((x / 8) + (y / 8)) % 2 == 0 && y > (3 * height) / 4) v = 255 - v;
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return pixels;
}

io::GreyImage pictureImage(int width, int height) {
    return io::GreyImage{width, height, testPicture(width, height)};
}

std::vector<uint8_t> encodedPicture(const char* extension) {
    const io::GreyImage image = pictureImage(120, 90);
    const std::string path = tempPath(std::string("source.") + extension);
    std::string error;
    // Not fatal, so the read below still runs after a failed write and throws if there is no file
    // to open.
    EXPECT_TRUE(io::writeImage(path, image, error)) << error;
    return readBytes(path);
}

io::ReadResult readOk(const std::string& path) {
    io::ReadResult result = io::readImage(path);
    EXPECT_TRUE(result.ok) << path << ": " << result.error;
    EXPECT_TRUE(result.error.empty());
    return result;
}

void expectFails(const io::ReadResult& result, const std::string& reasonPart) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(reasonPart), std::string::npos) << "error: " << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
    EXPECT_TRUE(result.image.pixels.empty());
}

}  // namespace talvik::test
