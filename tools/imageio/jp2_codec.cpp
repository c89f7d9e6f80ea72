// JPEG 2000 through OpenJPEG: JP2 files and bare codestreams in, lossless
// grey JP2 out. The boxes and the SIZ marker are read and checked first
// (jp2_header.h), so that nothing is decoded for a size the limits refuse.
#include <openjpeg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "imageio/atomic_file.h"
#include "imageio/byte_source.h"
#include "imageio/codecs.h"
#include "imageio/jp2_header.h"

namespace talvik::io {

namespace {

// Images from this many pixels on are decoded and encoded on several of
// OpenJPEG's threads (a 1000 ppi palm is about 2^23); the bytes are the same.
constexpr uint64_t kThreadedPixels = uint64_t{1} << 22;
constexpr unsigned kMostThreads = 4;

// hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1. A
// 2048 x 2048 image is just large enough for more than one thread.
int threadsFor(uint64_t pixels) {
    if (pixels < kThreadedPixels || !opj_has_thread_support()) return 1;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads));
}

// Filled by the handlers below and read through failure. An empty string means nothing was
// reported, and decodeJp2 relies on that: any text in warning fails the file.
struct Messages {
    char error[256] = {};
    char warning[256] = {};
};

// A later message does not replace the first, so the reason given is the one reported earliest.
// The buffer must hold 256 bytes; longer text is cut to 255 characters and the terminator.
void keep(char* out, const char* message) {
    if (out[0] != '\0' || message == nullptr) return;
    std::snprintf(out, 256, "%s", message);
    // OpenJPEG ends its messages with a line break.
    for (size_t n = std::strlen(out); n > 0 && (out[n - 1] == '\n' || out[n - 1] == ' ');) out[--n] = '\0';
}

void onError(const char* message, void* data) { keep(static_cast<Messages*>(data)->error, message); }
void onWarning(const char* message, void* data) {
    keep(static_cast<Messages*>(data)->warning, message);
}
void onInfo(const char*, void*) {}

// This and the next two wrappers own their OpenJPEG object and destroy it when the scope ends, so
// the early returns below need no clean-up. They must not be copied, or two owners would destroy
// the same object.
struct Codec {
    opj_codec_t* codec = nullptr;
    ~Codec() {
        if (codec != nullptr) opj_destroy_codec(codec);
    }
};
struct Stream {
    opj_stream_t* stream = nullptr;
    ~Stream() {
        if (stream != nullptr) opj_stream_destroy(stream);
    }
};
struct Image {
    opj_image_t* image = nullptr;
    ~Image() {
        if (image != nullptr) opj_image_destroy(image);
    }
};

// A read position over bytes it does not own, which have to outlive the decoding. The callbacks
// keep the position between 0 and size, so size - at cannot wrap around.
struct MemoryInput {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t at = 0;
};

OPJ_SIZE_T readInput(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    // OpenJPEG takes -1, not a count of 0, as the end of the input. A request that only partly
    // fits gets what is left: with 100 bytes remaining, one for 4096 copies 100.
    if (input->at >= input->size) return static_cast<OPJ_SIZE_T>(-1);
    const uint64_t count = std::min<uint64_t>(bytes, input->size - input->at);
    std::memcpy(buffer, input->data + input->at, static_cast<size_t>(count));
    input->at += count;
    return static_cast<OPJ_SIZE_T>(count);
}

OPJ_OFF_T skipInput(OPJ_OFF_T bytes, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    // The return value is the distance really moved, with its sign: at position 10, a skip of -30
    // stops at 0 and returns -10.
    if (bytes < 0) {
        const uint64_t back = std::min<uint64_t>(static_cast<uint64_t>(-bytes), input->at);
        input->at -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(bytes), input->size - input->at);
    input->at += count;
    return static_cast<OPJ_OFF_T>(count);
}

OPJ_BOOL seekInput(OPJ_OFF_T offset, void* user) {
    auto* input = static_cast<MemoryInput*>(user);
    // An offset equal to size is valid; the next read then reports the end.
    if (offset < 0 || static_cast<uint64_t>(offset) > input->size) return OPJ_FALSE;
    input->at = static_cast<uint64_t>(offset);
    return OPJ_TRUE;
}

// An error outranks a warning, and the fallback stands alone when neither was reported.
std::string failure(const Messages& messages, const char* fallback) {
    if (messages.error[0] != '\0') return std::string(fallback) + " (" + messages.error + ")";
    if (messages.warning[0] != '\0') return std::string(fallback) + " (" + messages.warning + ")";
    return fallback;
}

// A sample of a component as an unsigned value from 0 to 2^prec - 1.
uint32_t sampleOf(const opj_image_comp_t& component, size_t index) {
    int64_t value = component.data[index];
    // Signed samples move up by half their range: at 8 bits, -128 becomes 0 and 127 becomes 255.
    // The sum is made in 64 bits, and the clamp catches values the decoder delivers outside the
    // range.
    if (component.sgnd) value += int64_t{1} << (component.prec - 1);
    const int64_t most = (int64_t{1} << component.prec) - 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, most));
}

}  // namespace

namespace detail {

ReadResult decodeJp2(const uint8_t* data, size_t size, const ReadLimits& limits) {
    ReadResult result;
    Jp2Header header;
    if (!readJp2Header(ByteSource(data, size), header, result.error) ||
        !checkJp2Size(header, limits, result.error))
        return result;
    // The header settles this before a decoder is created; the conversion to grey below works with
    // at most 16 bits a sample.
    if (header.bits > 16) {
        result.error = "unsupported JPEG 2000 (" + std::to_string(header.bits) + "-bit samples)";
        return result;
    }
    // Declared ahead of the codec, whose handlers hold a pointer to it, so that it is destroyed
    // after the codec.
    Messages messages;
    // The JP2 decoder expects the boxes and the J2K decoder a bare codestream, so the choice has
    // to match what the header reader found.
    Codec codec{opj_create_decompress(header.boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K)};
    Stream stream{opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE)};
    if (codec.codec == nullptr || stream.stream == nullptr) {
        result.error = "out of memory";
        return result;
    }
    opj_set_error_handler(codec.codec, onError, &messages);
    opj_set_warning_handler(codec.codec, onWarning, &messages);
    opj_set_info_handler(codec.codec, onInfo, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    MemoryInput input{data, size, 0};
    opj_stream_set_read_function(stream.stream, readInput);
    opj_stream_set_skip_function(stream.stream, skipInput);
    opj_stream_set_seek_function(stream.stream, seekInput);
    // The null is the function that would free the user data: input lives on this stack frame and
    // the stream must not release it.
    opj_stream_set_user_data(stream.stream, &input, nullptr);
    // OpenJPEG works out from this total how many bytes are left, and checks the lengths it reads
    // against that.
    opj_stream_set_user_data_length(stream.stream, size);
    // Allocated by opj_read_header and released by the wrapper. The order of the calls below
    // matters: the thread count has to be set after the decoder's setup and before the header is
    // read.
    Image image;
    // Strict: a codestream cut short is an error, not a picture of what
    // arrived.
    if (!opj_setup_decoder(codec.codec, &parameters) ||
        !opj_decoder_set_strict_mode(codec.codec, OPJ_TRUE) ||
        !opj_codec_set_threads(codec.codec, threadsFor(header.width * header.height)) ||
        !opj_read_header(stream.stream, codec.codec, &image.image)) {
        result.error = failure(messages, "corrupt JPEG 2000 data");
        return result;
    }
    if (!opj_decode(codec.codec, stream.stream, image.image) ||
        !opj_end_decompress(codec.codec, stream.stream)) {
        result.error = failure(messages, input.at >= size ? "truncated JPEG 2000 data"
                                                          : "corrupt JPEG 2000 data");
        return result;
    }
    // OpenJPEG goes on after damage it can step over and says so in a
    // warning: the file is an error, never a picture made up around it.
    if (messages.warning[0] != '\0') {
        result.error = failure(messages, "corrupt JPEG 2000 data");
        return result;
    }
    const opj_image_t& decoded = *image.image;
    const uint32_t count = decoded.numcomps;
    // In both of these colour spaces the first component is already the luma. It alone becomes the
    // grey image, so the chroma planes may have any size.
    const bool ycc = decoded.color_space == OPJ_CLRSPC_SYCC || decoded.color_space == OPJ_CLRSPC_EYCC;
    if (decoded.color_space == OPJ_CLRSPC_CMYK) {
        result.error = "unsupported JPEG 2000 colour space (CMYK)";
        return result;
    }
    // Three or more components count as RGB unless the file says YCC or CMYK. Two mean grey with
    // alpha, so only the first is used.
    const bool colour = count >= 3 && !ycc;
    const uint32_t used = colour ? 3 : 1;
    // The pixel loop reads the used planes with one index and one maxval, hence the demand for
    // equal sizes and precisions. Without it, a subsampled plane would be read past its end.
    for (uint32_t c = 0; c < used; ++c) {
        const opj_image_comp_t& component = decoded.comps[c];
        if (component.data == nullptr || component.w != header.width || component.h != header.height ||
            component.prec < 1 || component.prec > 16 || component.prec != decoded.comps[0].prec) {
            result.error = "unsupported JPEG 2000 layout (components of different sizes or precisions)";
            return result;
        }
    }
    if (!allocateGrey(result.image, static_cast<int>(header.width), static_cast<int>(header.height),
                      result.error))
        return result;
    const uint32_t prec = decoded.comps[0].prec;
    // 4095 for 12-bit samples. At 8 bits it is 255 and there is nothing to scale, so the loop
    // takes a shorter way.
    const uint32_t maxval = (1u << prec) - 1;
    uint8_t* grey = result.image.pixels.data();
    const size_t pixels = result.image.pixels.size();
    for (size_t i = 0; i < pixels; ++i) {
        if (colour) {
            const uint32_t r = sampleOf(decoded.comps[0], i);
            const uint32_t g = sampleOf(decoded.comps[1], i);
            const uint32_t b = sampleOf(decoded.comps[2], i);
            grey[i] = prec == 8 ? luma8(r, g, b) : lumaOf(r, g, b, maxval);
        } else {
            const uint32_t v = sampleOf(decoded.comps[0], i);
            grey[i] = prec == 8 ? static_cast<uint8_t>(v) : scaleSample(v, maxval);
        }
    }
    if (header.palette) addConversion(result.conversion, "palette expanded");
    if (colour) addConversion(result.conversion, "RGB converted to grey (BT.601)");
    if (ycc) addConversion(result.conversion, "YCbCr converted to grey (its luma)");
    if (prec > 8) {
        addConversion(result.conversion, std::to_string(prec) + "-bit samples reduced to 8 bits");
    } else if (prec < 8) {
        addConversion(result.conversion, std::to_string(prec) + "-bit samples expanded to 8 bits");
    }
    // The surplus components of a YCC file are chroma, so they are not reported as alpha.
    if (count > used && !ycc) addConversion(result.conversion, "alpha dropped");
    result.resolution = header.resolution;
    // Taken from the header, not from the decoded image, because expanding a palette changes the
    // components and their precision.
    result.bits = static_cast<int>(header.bits);
    result.channels = static_cast<int>(header.components);
    result.ok = true;
    return result;
}

}  // namespace detail

namespace {

// The exception has to be caught here, as it must not pass through OpenJPEG's C code; -1 makes the
// encoder fail instead.
OPJ_SIZE_T writeOutput(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* output = static_cast<std::vector<uint8_t>*>(user);
    try {
        const auto* begin = static_cast<const uint8_t*>(buffer);
        output->insert(output->end(), begin, begin + bytes);
    } catch (const std::bad_alloc&) {
        return static_cast<OPJ_SIZE_T>(-1);
    }
    return bytes;
}

void putBig16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    putBig16(out, v >> 16);
    putBig16(out, v & 0xffff);
}
void putType(std::vector<uint8_t>& out, const char* type) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(type[i]));
}

// ppi as N / D * 10^E pixels per metre, N and D of 16 bits: 127 pixels per
// inch are 5000 per metre, so a whole (or hundredth) ppi is exact as
// ppi * 5000 / 127 once N is brought within 16 bits by powers of ten.
void resolutionFields(double ppi, uint32_t& numerator, uint32_t& denominator,
                   int8_t& exponent) {
    // Hundredths of a ppi times 50 make ppi * 5000. 500 ppi gives 2500000, and two divisions by
    // ten bring it to 25000: 25000 / 127 * 10^2 is 19685.04 per metre.
    uint64_t n = static_cast<uint64_t>(std::llround(ppi * 100)) * 50;
    uint32_t d = 127;
    int e = 0;
    while (n > 65535 && n % 10 == 0) {
        n /= 10;
        ++e;
    }
    if (n > 65535) {
        // Not exact in 16 bits: the nearest N for D = 1.
        double perMetre = ppi / 0.0254;
        // The exponent starts afresh, since it counted divisions of the other N. For 300.01 ppi
        // that N stuck at 150005 with an exponent of 1; here 11811.4 per metre is stored as 11811
        // with an exponent of 0.
        e = 0;
        while (perMetre > 65535) {
            perMetre /= 10;
            ++e;
        }
        n = static_cast<uint64_t>(std::llround(perMetre));
        d = 1;
    }
    numerator = static_cast<uint32_t>(n);
    denominator = d;
    exponent = static_cast<int8_t>(e);
}

// The JP2 boxes before a codestream of codestreamBytes: signature, file
// type, the header (image header, greyscale colour, capture resolution) and
// the codestream box's own header, which the codestream follows.
std::vector<uint8_t> jp2Boxes(size_t codestreamBytes, const GreyImage& image,
                              const Resolution& resolution) {
    std::vector<uint8_t> out;
    out.reserve(96);
    static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
    for (uint8_t byte : kSignature) out.push_back(byte);
    putBig32(out, 20);
    putType(out, "ftyp");
    putType(out, "jp2 ");
    putBig32(out, 0);
    putType(out, "jp2 ");
    const bool res = resolution.known();
    // A box's length includes its own 8-byte header, and this one also covers the boxes inside it:
    // 45 bytes without a resolution, 71 with one. A change to an inner box has to be made in this
    // sum too.
    putBig32(out, 8 + 22 + 15 + (res ? 26 : 0));
    putType(out, "jp2h");
    putBig32(out, 22);
    putType(out, "ihdr");
    putBig32(out, static_cast<uint32_t>(image.height));
    putBig32(out, static_cast<uint32_t>(image.width));
    putBig16(out, 1);   // one component
    out.push_back(7);   // 8 bits, unsigned
    out.push_back(7);   // wavelet coded
    out.push_back(0);   // the colour space is known
    out.push_back(0);   // no intellectual property box
    putBig32(out, 15);
    putType(out, "colr");
    out.push_back(1);   // an enumerated colour space
    out.push_back(0);
    out.push_back(0);
    putBig32(out, 17);  // greyscale
    if (res) {
        putBig32(out, 26);
        putType(out, "res ");
        putBig32(out, 18);
        putType(out, "resc");
        uint32_t vn, vd, hn, hd;
        int8_t ve, he;
        // The box stores the vertical resolution before the horizontal one, both fractions first
        // and then both exponents, so y comes before x.
        resolutionFields(resolution.y, vn, vd, ve);
        resolutionFields(resolution.x, hn, hd, he);
        putBig16(out, vn);
        putBig16(out, vd);
        putBig16(out, hn);
        putBig16(out, hd);
        out.push_back(static_cast<uint8_t>(ve));
        out.push_back(static_cast<uint8_t>(he));
    }
    // This length precedes the codestream in the file, which is why writeJp2 encodes into memory
    // before it builds the boxes.
    putBig32(out, static_cast<uint32_t>(8 + codestreamBytes));
    putType(out, "jp2c");
    return out;
}

}  // namespace

bool writeJp2(const std::string& path, const GreyImage& image, std::string& error,
              const Resolution& resolution) {
    if (!detail::checkImageToWrite(image, error)) return false;
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    opj_image_cmptparm_t component;
    std::memset(&component, 0, sizeof component);
    component.dx = 1;
    component.dy = 1;
    component.w = static_cast<OPJ_UINT32>(image.width);
    component.h = static_cast<OPJ_UINT32>(image.height);
    component.prec = 8;
    component.sgnd = 0;
    Image source{opj_image_create(1, &component, OPJ_CLRSPC_GRAY)};
    if (source.image == nullptr) {
        error = "out of memory";
        return false;
    }
    source.image->x0 = 0;
    source.image->y0 = 0;
    source.image->x1 = component.w;
    source.image->y1 = component.h;
    OPJ_INT32* samples = source.image->comps[0].data;
    // Each byte is widened to OpenJPEG's 32-bit sample; pixels beyond count are left out.
    for (size_t i = 0; i < count; ++i) samples[i] = image.pixels[i];

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // One layer with a rate of 0 discards nothing, and irreversible = 0 selects the reversible
    // wavelet. Lossless output needs both.
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;  // lossless
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 0;
    // Each resolution level halves the image: no more levels than the
    // smaller side allows.
    int levels = 1;
    while (levels < 6 && (std::min(image.width, image.height) >> levels) > 0) ++levels;
    // The full-size image counts as a level: a smaller side of 1 gives 1, a side of 5 gives 3, and
    // from 32 on the count stays at 6.
    parameters.numresolution = levels;
    Messages messages;
    // The bare codestream format, because jp2Boxes supplies the boxes; the JP2 encoder would write
    // its own as well.
    Codec codec{opj_create_compress(OPJ_CODEC_J2K)};
    Stream stream{opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE)};
    if (codec.codec == nullptr || stream.stream == nullptr) {
        error = "out of memory";
        return false;
    }
    opj_set_error_handler(codec.codec, onError, &messages);
    opj_set_warning_handler(codec.codec, onWarning, &messages);
    opj_set_info_handler(codec.codec, onInfo, nullptr);
    std::vector<uint8_t> codestream;
    opj_stream_set_write_function(stream.stream, writeOutput);
    opj_stream_set_user_data(stream.stream, &codestream, nullptr);
    // The chain stops at the first call that fails. The thread count has to be set between the
    // encoder's setup and the start of compression.
    const bool encoded = opj_setup_encoder(codec.codec, &parameters, source.image) &&
                         opj_codec_set_threads(codec.codec, threadsFor(count)) &&
                         opj_start_compress(codec.codec, source.image, stream.stream) &&
                         opj_encode(codec.codec, stream.stream) &&
                         opj_end_compress(codec.codec, stream.stream);
    if (!encoded) {
        error = failure(messages, "cannot write JPEG 2000");
        return false;
    }
    std::vector<uint8_t> boxes;
    try {
        boxes = jp2Boxes(codestream.size(), image, resolution);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    // Created only after the encoding has succeeded, so a failed encode does not get as far as the
    // output path.
    AtomicFile output;
    if (!output.create(path, error)) return false;
    if (std::fwrite(boxes.data(), 1, boxes.size(), output.stream()) != boxes.size() ||
        std::fwrite(codestream.data(), 1, codestream.size(), output.stream()) != codestream.size()) {
        error = detail::systemError("write failed", errno);
        return false;
    }
    return output.commit(error);
}

}  // namespace talvik::io
