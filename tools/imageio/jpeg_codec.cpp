// JPEG through libjpeg(-turbo).
//
// libjpeg ends on a fatal error by calling error_exit, which must not
// return; ours longjmps back to the frame that called setjmp. As for PNG,
// the functions that call setjmp hold only plain data and everything the
// library changes lives in a record owned by the caller, whose C++ frame is
// never jumped over.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "imageio/atomic_file.h"
#include "imageio/codecs.h"

namespace talvik::io {

namespace {

// Progressive files may hold any number of scans, each a pass over the
// whole image; real files have a dozen or so.
constexpr int kMaxJpegScans = 500;
// The decoder's own working memory (a progressive image keeps all its
// coefficients) is bounded too.
constexpr long kMaxJpegMemory = 1L << 30;

struct JpegReader {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool truncated;
    bool unsupported;  // a coding process or precision this reader refuses
    char message[JMSG_LENGTH_MAX];
};

struct JpegWriter {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

std::jmp_buf& jumpOf(j_common_ptr common) {
    if (common->is_decompressor) return static_cast<JpegReader*>(common->client_data)->jump;
    return static_cast<JpegWriter*>(common->client_data)->jump;
}

char* messageOf(j_common_ptr common) {
    if (common->is_decompressor) return static_cast<JpegReader*>(common->client_data)->message;
    return static_cast<JpegWriter*>(common->client_data)->message;
}

[[noreturn]] void onJpegError(j_common_ptr common) {
    char* message = messageOf(common);
    if (message[0] == '\0') (*common->err->format_message)(common, message);
    const int code = common->err->msg_code;
    if (common->is_decompressor &&
        (code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED ||
         code == JERR_ARITH_NOTIMPL))
        static_cast<JpegReader*>(common->client_data)->unsupported = true;
    std::longjmp(jumpOf(common), 1);
}

// libjpeg goes on after a warning (level -1) and returns made-up pixels
// for what it could not decode: extraneous bytes before a marker, a bad
// Huffman code, a scan cut short, a restart marker out of place, a bad
// progression. Every warning therefore fails the file, except the one that
// only says the JFIF version is newer than the library knows, which says
// nothing about the pixels. Trace messages (level >= 0) are ignored.
void onJpegMessage(j_common_ptr common, int level) {
    if (level >= 0) return;
    const int code = common->err->msg_code;
    if (code == JWRN_JFIF_MAJOR) return;
    if (code == JWRN_JPEG_EOF && common->is_decompressor)
        static_cast<JpegReader*>(common->client_data)->truncated = true;
    onJpegError(common);
}

void onJpegOutput(j_common_ptr) {}

void onJpegProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxJpegScans) {
        std::snprintf(messageOf(common), JMSG_LENGTH_MAX, "more than %d scans", kMaxJpegScans);
        std::longjmp(jumpOf(common), 1);
    }
}

bool readJpegHeader(JpegReader* reader, const uint8_t* data, size_t size) {
    reader->info.err = jpeg_std_error(&reader->errors);
    reader->errors.error_exit = onJpegError;
    reader->errors.emit_message = onJpegMessage;
    reader->errors.output_message = onJpegOutput;
    reader->progress.progress_monitor = onJpegProgress;
    if (setjmp(reader->jump)) return false;
    jpeg_create_decompress(&reader->info);
    reader->info.client_data = reader;
    reader->info.progress = &reader->progress;
    reader->info.mem->max_memory_to_use = kMaxJpegMemory;
    jpeg_mem_src(&reader->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&reader->info, TRUE);
    return true;
}

// Grey output goes straight into the image; CMYK through a row buffer.
bool readJpegRows(JpegReader* reader, uint8_t* grey, uint8_t* cmykRow, bool adobeInverted) {
    if (setjmp(reader->jump)) return false;
    jpeg_start_decompress(&reader->info);
    const JDIMENSION width = reader->info.output_width;
    while (reader->info.output_scanline < reader->info.output_height) {
        uint8_t* out = grey + static_cast<size_t>(reader->info.output_scanline) * width;
        JSAMPROW row = cmykRow != nullptr ? cmykRow : out;
        if (jpeg_read_scanlines(&reader->info, &row, 1) != 1) {
            reader->truncated = true;
            return false;
        }
        if (cmykRow != nullptr) {
            for (JDIMENSION x = 0; x < width; ++x) {
                uint32_t c = cmykRow[4 * x];
                uint32_t m = cmykRow[4 * x + 1];
                uint32_t y = cmykRow[4 * x + 2];
                uint32_t k = cmykRow[4 * x + 3];
                // Files with the Adobe marker store the inks inverted
                // (255 is no ink).
                if (!adobeInverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                out[x] = detail::luma8((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
            }
        }
    }
    jpeg_finish_decompress(&reader->info);
    return true;
}

struct JpegReadGuard {
    JpegReader& reader;
    ~JpegReadGuard() { jpeg_destroy_decompress(&reader.info); }
};

std::string jpegFailure(const JpegReader& reader) {
    if (reader.unsupported)
        return std::string("unsupported JPEG coding process (") + reader.message + ")";
    if (reader.truncated) return "truncated JPEG data";
    if (reader.message[0] == '\0') return "corrupt JPEG data";
    return std::string("corrupt JPEG data (") + reader.message + ")";
}

}  // namespace

namespace detail {

ReadResult decodeJpeg(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    JpegReader reader;
    std::memset(&reader, 0, sizeof reader);
    JpegReadGuard guard{reader};
    if (!readJpegHeader(&reader, data, size)) {
        result.error = jpegFailure(reader);
        return result;
    }
    jpeg_decompress_struct& info = reader.info;
    // Arithmetic coding is refused: whether libjpeg decodes it depends on
    // how the library was built, and a Huffman scan behind an arithmetic
    // frame header decodes without a warning into noise.
    if (info.arith_code) {
        result.error = "unsupported JPEG coding process (arithmetic coding)";
        return result;
    }
    if (!checkImageSize(info.image_width, info.image_height, limits, result.error)) return result;
    // Huffman data spends at least two bits on every 8 x 8 block of a
    // sequential scan (a DC code and an end of block), and at least one on
    // every block of a progressive file's first DC scan: a file too short
    // for the blocks it announces is cut, and is refused before the image
    // is allocated.
    if (info.max_h_samp_factor > 0 && info.max_v_samp_factor > 0) {
        const uint64_t across = 8 * static_cast<uint64_t>(info.max_h_samp_factor);
        const uint64_t down = 8 * static_cast<uint64_t>(info.max_v_samp_factor);
        const uint64_t blocks = ((info.image_width + across - 1) / across) *
                                ((info.image_height + down - 1) / down);
        const uint64_t blocksPerByte = info.progressive_mode ? 8 : 4;
        if (blocks > uint64_t{size} * blocksPerByte) {
            result.error = "truncated JPEG data";
            return result;
        }
    }
    // A progressive file (or one with several scans) is decoded into a
    // buffer of all its coefficients, 128 bytes for every 8 x 8 block of
    // every component, before the first row comes out. Real files spend
    // far more than a bit on a block; one whose coefficients would take
    // more than 64 times its own size (beyond the first 64 MB) is a few
    // bits stretched over a huge frame, and is refused before they are
    // allocated.
    if (jpeg_has_multiple_scans(&info)) {
        uint64_t coefficients = 0;
        for (int c = 0; c < info.num_components; ++c)
            coefficients += uint64_t{info.comp_info[c].width_in_blocks} *
                            info.comp_info[c].height_in_blocks * 128;
        if (coefficients > (uint64_t{64} << 20) + uint64_t{size} * 64) {
            result.error = "JPEG too large for its data (" + std::to_string(coefficients >> 20) +
                           " MB of coefficients from a file of " + std::to_string(size >> 10) +
                           " KB)";
            return result;
        }
    }
    bool cmyk = false;
    switch (info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            // The luma the decoder computes is BT.601 with the same weights.
            addConversion(result.conversion, "RGB converted to grey (BT.601)");
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            cmyk = true;
            addConversion(result.conversion, "CMYK converted to grey (BT.601)");
            break;
        default:
            result.error = "unsupported JPEG colour space (" +
                           std::to_string(info.num_components) + " components)";
            return result;
    }
    info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
    if (!allocateGrey(result.image, static_cast<int>(info.image_width),
                      static_cast<int>(info.image_height), result.error))
        return result;
    std::vector<uint8_t> cmykRow(cmyk ? static_cast<size_t>(info.image_width) * 4 : 0);
    if (!readJpegRows(&reader, result.image.pixels.data(), cmyk ? cmykRow.data() : nullptr,
                      info.saw_Adobe_marker != 0)) {
        const std::string error = jpegFailure(reader);
        result = ReadResult{};
        result.error = error;
        return result;
    }
    if (info.output_width != info.image_width || info.output_height != info.image_height) {
        result = ReadResult{};
        result.error = "corrupt JPEG data (size changed while decoding)";
        return result;
    }
    // The JFIF density; unit 0 gives the pixels' aspect ratio alone.
    if (info.saw_JFIF_marker && info.X_density > 0 && info.Y_density > 0) {
        if (info.density_unit == 1)
            result.resolution = {roundedPpi(info.X_density), roundedPpi(info.Y_density)};
        else if (info.density_unit == 2)
            result.resolution = {ppiFromPerCentimetre(info.X_density),
                                 ppiFromPerCentimetre(info.Y_density)};
    }
    result.bits = info.data_precision;
    result.channels = info.num_components;
    result.ok = true;
    return result;
}

}  // namespace detail

namespace {

// The JFIF density holds whole dots per inch up to 65535.
uint16_t jfifDensity(double ppi) {
    const double rounded = std::round(ppi);
    return rounded < 1 ? 1 : rounded > 65535 ? 65535 : static_cast<uint16_t>(rounded);
}

bool writeJpegRows(JpegWriter* writer, std::FILE* file, const uint8_t* pixels, int width,
                   int height, int channels, int quality, const Resolution* resolution) {
    writer->info.err = jpeg_std_error(&writer->errors);
    writer->errors.error_exit = onJpegError;
    writer->errors.emit_message = onJpegMessage;
    writer->errors.output_message = onJpegOutput;
    if (setjmp(writer->jump)) return false;
    jpeg_create_compress(&writer->info);
    writer->info.client_data = writer;
    jpeg_stdio_dest(&writer->info, file);
    writer->info.image_width = static_cast<JDIMENSION>(width);
    writer->info.image_height = static_cast<JDIMENSION>(height);
    writer->info.input_components = channels;
    writer->info.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&writer->info);
    jpeg_set_quality(&writer->info, quality, TRUE);
    if (resolution->known()) {
        writer->info.density_unit = 1;
        writer->info.X_density = jfifDensity(resolution->x);
        writer->info.Y_density = jfifDensity(resolution->y);
    }
    jpeg_start_compress(&writer->info, TRUE);
    while (writer->info.next_scanline < writer->info.image_height) {
        // libjpeg takes non-const rows but only reads them.
        JSAMPROW row = const_cast<uint8_t*>(pixels) +
                       static_cast<size_t>(writer->info.next_scanline) * static_cast<size_t>(width) *
                           static_cast<size_t>(channels);
        jpeg_write_scanlines(&writer->info, &row, 1);
    }
    jpeg_finish_compress(&writer->info);
    return true;
}

}  // namespace

bool writeJpeg(const std::string& path, const GreyImage& image, std::string& error,
               const Resolution& resolution) {
    if (!detail::checkImageToWrite(image, error)) return false;
    return writeJpeg(path, image.pixels.data(), image.width, image.height, 1, 95, error, resolution);
}

bool writeJpeg(const std::string& path, const uint8_t* pixels, int width, int height,
               int channels, int quality, std::string& error, const Resolution& resolution) {
    if (pixels == nullptr || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) {
        error = "no image to write";
        return false;
    }
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        error = "image too large for JPEG (at most " + std::to_string(JPEG_MAX_DIMENSION) +
                " pixels on a side)";
        return false;
    }
    AtomicFile file;
    if (!file.create(path, error)) return false;
    JpegWriter writer;
    std::memset(&writer, 0, sizeof writer);
    const bool written =
        writeJpegRows(&writer, file.stream(), pixels, width, height, channels, quality, &resolution);
    const int savedErrno = errno;
    const bool streamFailed = std::ferror(file.stream()) != 0;
    jpeg_destroy_compress(&writer.info);
    if (!written || streamFailed) {
        if (writer.message[0] != '\0' && !streamFailed)
            error = std::string("cannot write JPEG: ") + writer.message;
        else
            error = detail::systemError("write failed", savedErrno);
        return false;  // the temporary file is removed
    }
    return file.commit(error);
}

}  // namespace talvik::io
