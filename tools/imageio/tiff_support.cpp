#include "imageio/tiff_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace talvik::io::tiff {

namespace {

void formatTiffMessage(char* out, size_t capacity, const char* module, const char* format,
                       va_list arguments) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, arguments);
    // Many messages start with the name the file was opened under, which
    // for a file in memory says nothing.
    const char* shown = std::strncmp(text, "memory: ", 8) == 0 ? text + 8 : text;
    if (module != nullptr && module[0] != '\0' && std::strcmp(module, "memory") != 0)
        std::snprintf(out, capacity, "%s: %s", module, shown);
    else
        std::snprintf(out, capacity, "%s", shown);
}

// The fields the pixels are decoded by. A warning of libtiff's directory
// reader that names one of them (a bogus strip byte count "calculated from
// the image length", a wrong type or count, a read error) means the image
// would be decoded from a guess; warnings about other fields (an unknown
// private tag, an unterminated text, unsorted tags) do not touch the
// pixels.
bool namesDecodingField(const char* text) {
    static const char* const kFields[] = {
        "ImageWidth",     "ImageLength",     "BitsPerSample", "SamplesPerPixel",
        "Compression",    "RowsPerStrip",    "StripOffsets",  "StripByteCounts",
        "TileWidth",      "TileLength",      "TileOffsets",   "TileByteCounts",
        "PlanarConfig",   "Predictor",       "SampleFormat",  "ColorMap",
        "YCbCrSubsampling", "JPEGTables",    "FillOrder",     "Bogus",
        "IO error",       "Read error",      "orrupt",        "runcat"};
    for (const char* field : kFields) {
        if (std::strstr(text, field) != nullptr) return true;
    }
    return false;
}

int onTiffError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->error[0] == '\0')
        formatTiffMessage(messages->error, sizeof messages->error, module, format, arguments);
    return 1;  // handled: the process-wide handlers are not called
}

// A warning while the pixels are read (a strip not ended as its coding
// requires, a premature end of line in fax data, a libjpeg warning inside
// a JPEG strip) means libtiff made up what it could not decode: the file
// is an error. Before that, only warnings about the decoding fields are.
int onTiffWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages == nullptr || messages->damaged) return 1;
    char text[256];
    formatTiffMessage(text, sizeof text, module, format, arguments);
    if (messages->decoding || namesDecodingField(text)) {
        messages->damaged = true;
        std::snprintf(messages->warning, sizeof messages->warning, "%s", text);
    }
    return 1;
}


tmsize_t readMemory(thandle_t handle, void* out, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (length <= 0) return 0;
    if (file->at >= file->size) {
        file->shortRead = true;
        return 0;
    }
    const uint64_t available = file->size - file->at;
    if (static_cast<uint64_t>(length) > available) file->shortRead = true;
    const uint64_t count = static_cast<uint64_t>(length) < available ? static_cast<uint64_t>(length) : available;
    std::memcpy(out, file->data + file->at, static_cast<size_t>(count));
    file->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->at;
    else if (whence == SEEK_END) base = file->size;
    // libtiff passes negative offsets as their two's complement.
    const uint64_t target = base + offset;
    file->at = target;
    return target;
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// No mapping: every read goes through readMemory, which notices a file
// cut short.
int mapMemory(thandle_t, void**, toff_t*) { return 0; }

void unmapMemory(thandle_t, void*, toff_t) {}


}  // namespace

void silenceTiffGlobally() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

TiffOptions::TiffOptions(TiffMessages& messages) : options(TIFFOpenOptionsAlloc()) {
    if (options == nullptr) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, &messages);
}

TiffOptions::~TiffOptions() {
    if (options != nullptr) TIFFOpenOptionsFree(options);
}

TIFF* openMemoryFile(MemoryFile& file, const TiffOptions& options) {
    return TIFFClientOpenExt("memory", "r", &file, readMemory, writeMemory, seekMemory, closeMemory,
                             sizeOfMemory, mapMemory, unmapMemory, options.options);
}

std::string tiffFailure(const TiffMessages& messages, const MemoryFile* file, const char* fallback) {
    const std::string what = file != nullptr && file->shortRead ? "truncated TIFF data" : fallback;
    if (messages.error[0] != '\0') return what + " (" + messages.error + ")";
    if (messages.damaged) return what + " (" + messages.warning + ")";
    return what;
}

}  // namespace talvik::io::tiff
