/*
 * Runs the command-line tool through the shell and builds the input pictures it is given, each
 * test working in a folder that SetUp empties first. A run leaves its output in two files of that
 * folder, which are read back as text; reports() then parses the text line by line, and
 * withoutTime turns a report into a string that tests can compare. PNG, JPEG and TIFF reading and
 * writing go through the project's image code, libjpeg, libpng or hand-laid bytes. The writers
 * check with ASSERT, which ends only the helper, so a test carries on after a failed write with
 * the failure recorded.
 */
#include "cli_fixture.h"

#include <jpeglib.h>
#include <sys/wait.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "synth/synth_hand.h"

namespace talvik::cli_test {

namespace fs = std::filesystem;

namespace {

// Single quotes keep the shell from expanding anything inside them, but cannot hold a single quote
// themselves. Each one therefore closes the string, adds an escaped quote and opens the string
// again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void putLittle16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void putLittle32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// Writes the canonical form of a value without the member "timeMs".
void canonical(const test::JsonValue& value, std::string& out) {
    using Kind = test::JsonValue::Kind;
    switch (value.kind) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += value.boolean ? "true" : "false"; break;
        case Kind::Number: {
            char buffer[64];
            // Seventeen significant digits tell any two different doubles apart, so even a change
            // in the last bit shows in a comparison.
            std::snprintf(buffer, sizeof buffer, "%.17g", value.number);
            out += buffer;
            break;
        }
        case Kind::String:
            out += '"';
            // The text goes in unescaped and every item is followed by a comma, so the result
            // serves for comparing and is not JSON to parse again.
            out += value.text;
            out += '"';
            break;
        case Kind::Array:
            out += '[';
            for (const test::JsonValue& item : value.items) {
                canonical(item, out);
                out += ',';
            }
            out += ']';
            break;
        case Kind::Object:
            out += '{';
            for (size_t i = 0; i < value.keys.size(); ++i) {
                // The recursion brings nested objects through here too, so the member is dropped
                // at every depth. The others keep their order in the report, and two reports with
                // the same members in another order compare as different.
                if (value.keys[i] == "timeMs") continue;
                out += value.keys[i];
                out += ':';
                canonical(value.values[i], out);
                out += ',';
            }
            out += '}';
            break;
    }
}

}  // namespace

std::vector<test::JsonValue> RunResult::reports() const {
    std::vector<test::JsonValue> out;
    // The local vector hides the member of the same name, hence this->out.
    std::istringstream lines(this->out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            out.push_back(test::parseJson(line));
        }
    }
    return out;
}

std::string withoutTime(const test::JsonValue& report) {
    std::string out;
    canonical(report, out);
    return out;
}

void CliTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(TALVIK_CLI_WORK_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    // Files left by an earlier run of the same test would otherwise pass for output of this one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
}

RunResult CliTest::run(const std::vector<std::string>& arguments, const std::string& input) const {
    std::string command = "cd " + shellQuoted(folder_.string()) + " && ";
    // The wrapper's words come before the tool's path, so the wrapper is the program started and
    // receives the tool and its arguments as its own.
    for (const std::string& part : wrapper_) command += shellQuoted(part) + " ";
    command += shellQuoted(TALVIK_CLI);
    for (const std::string& argument : arguments) {
        command += ' ';
        command += shellQuoted(argument);
    }
    const fs::path out = folder_ / ".stdout";
    const fs::path err = folder_ / ".stderr";
    // The redirections bind to the command after &&, not to cd. Each run overwrites both files,
    // which is why their text is copied into the result.
    command += " >" + shellQuoted(out.string()) + " 2>" + shellQuoted(err.string()) + " <" +
               (input.empty() ? std::string("/dev/null") : shellQuoted(path(input).string()));
    const int status = std::system(command.c_str());
    RunResult result;
    // The status is that of the shell, which passes on the tool's exit code. -1 stands for a shell
    // that did not exit normally or could not be started.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = fileText(out);
    result.err = fileText(err);
    return result;
}

io::GreyImage CliTest::hand(uint32_t seed, bool left) {
    synth::SynthOptions options;
    options.seed = seed;
    options.leftHand = left;
    return synth::synthesizeHand(options);
}

io::GreyImage CliTest::mirrored(const io::GreyImage& image) {
    io::GreyImage out = image;
    for (int y = 0; y < image.height; ++y) {
        auto row = out.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        std::reverse(row, row + image.width);
    }
    return out;
}

void CliTest::writePng(const std::string& name, const io::GreyImage& image) const {
    std::string error;
    ASSERT_TRUE(io::writePng(path(name).string(), image.pixels.data(), image.width, image.height, 1, error))
        << error;
}

void CliTest::writePgm(const std::string& name, const io::GreyImage& image) const {
    // The binary grey form: with 255 as the maximum each pixel takes one byte, so the pixels
    // follow the header unchanged.
    std::string bytes = "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    bytes.append(image.pixels.begin(), image.pixels.end());
    writeBytes(name, bytes);
}

void CliTest::writeJpeg(const std::string& name, const io::GreyImage& image, int quality) const {
    FILE* file = std::fopen(path(name).string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard error handler ends the process on a fatal libjpeg error, so no return code is
    // checked below.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so it has to be set first; the quality comes after,
    // since the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() +
                                            static_cast<size_t>(cinfo.next_scanline) * image.width);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what is still buffered, so it must come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

// A baseline TIFF written byte by byte: little-endian, one uncompressed
// strip, 8-bit grey with 0 as black; each page one more directory over the
// same strip.
void CliTest::writeTiff(const std::string& name, const io::GreyImage& image, int pages) const {
    const uint32_t pixelBytes = static_cast<uint32_t>(image.pixels.size());
    const uint32_t dataOffset = 8;
    // Directories must begin at an even offset, so an odd pixel count gets one byte of padding. A
    // 3 x 3 image has 9 pixel bytes, and its first directory starts at 8 + 9 + 1 = 18.
    const uint32_t ifdOffset = dataOffset + pixelBytes + (pixelBytes & 1u);
    std::string out = "II";
    putLittle16(out, 42);
    putLittle32(out, ifdOffset);
    out.append(image.pixels.begin(), image.pixels.end());
    if (pixelBytes & 1u) out += '\0';
    struct Entry {
        uint16_t tag;
        uint16_t type;  // 3 short, 4 long
        uint32_t value;
    };
    // TIFF wants the entries of a directory in ascending order of tag.
    const Entry entries[] = {
        {256, 4, static_cast<uint32_t>(image.width)},   // ImageWidth
        {257, 4, static_cast<uint32_t>(image.height)},  // ImageLength
        {258, 3, 8},                                    // BitsPerSample
        {259, 3, 1},                                    // Compression: none
        {262, 3, 1},                                    // Photometric: black is zero
        {273, 4, dataOffset},                           // StripOffsets
        {277, 3, 1},                                    // SamplesPerPixel
        {278, 4, static_cast<uint32_t>(image.height)},  // RowsPerStrip
        {279, 4, pixelBytes},                           // StripByteCounts
    };
    const uint16_t count = static_cast<uint16_t>(sizeof entries / sizeof entries[0]);
    // A 2-byte entry count, 12 bytes per entry and the 4-byte offset of the next directory: 2 + 12
    // * 9 + 4 = 114. Being even, it keeps the later directories aligned as well.
    const uint32_t ifdBytes = 2 + 12u * count + 4;
    for (int page = 0; page < pages; ++page) {
        putLittle16(out, count);
        for (const Entry& entry : entries) {
            putLittle16(out, entry.tag);
            putLittle16(out, entry.type);
            // The number of values, one for every entry here, which lets the value sit in the
            // entry itself.
            putLittle32(out, 1);
            if (entry.type == 3) {
                // A short fills the first two bytes of the four-byte value field; the other two
                // are padding.
                putLittle16(out, static_cast<uint16_t>(entry.value));
                putLittle16(out, 0);
            } else {
                putLittle32(out, entry.value);
            }
        }
        // Offset of the next directory, 0 after the last. With two pages and the first directory
        // at 18, page 0 points to 18 + 114 = 132 and page 1 holds 0.
        putLittle32(out, page + 1 < pages ? ifdOffset + (page + 1) * ifdBytes : 0);
    }
    writeBytes(name, out);
}

void CliTest::writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
}

void CliTest::writeHands(const std::vector<std::string>& names) const {
    // Kept for the whole process, so the hand is synthesized and encoded once. Only the folder of
    // the test that first gets here receives .hand.png; a test must not count on that file.
    static std::string png;
    if (png.empty()) {
        writePng(".hand.png", hand(1, false));
        png = readBytes(".hand.png");
    }
    for (const std::string& name : names) {
        fs::create_directories(path(name).parent_path());
        writeBytes(name, png);
    }
}

std::string CliTest::readBytes(const std::string& name) const { return fileText(path(name)); }

io::GreyImage CliTest::readGrey(const fs::path& file) const {
    const io::ReadResult read = io::readImage(file.string());
    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded and
    // the caller still gets an image to go on with.
    EXPECT_TRUE(read.ok) << file << ": " << read.error;
    return read.image;
}

RgbPicture CliTest::readRgbPng(const fs::path& file) const {
    png_image image;
    // libpng's simplified reader requires a zeroed structure with the version filled in before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    RgbPicture picture;
    if (!png_image_begin_read_from_file(&image, file.string().c_str())) {
        ADD_FAILURE() << file << ": " << image.message;
        return picture;
    }
    // At this point format still describes the file. The assignment below asks for a conversion to
    // RGB, after which a grey file could no longer be told apart.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, static_cast<png_uint_32>(PNG_FORMAT_FLAG_COLOR))
        << "the overlay is a colour picture";
    image.format = PNG_FORMAT_RGB;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on the format, so it is taken after the change to RGB: width * height
    // * 3 bytes, rows without gaps, as RgbPicture::at expects.
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << file << ": " << image.message;
        // A partly decoded picture is dropped, so the caller sees a width and height of 0.
        picture = RgbPicture();
    }
    png_image_free(&image);
    return picture;
}

}  // namespace talvik::cli_test
