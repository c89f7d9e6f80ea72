// libtiff's plumbing shared by the TIFF reader and writer: its messages
// kept per file instead of printed, its open options, and a file in memory
// read through its client procedures.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>

namespace talvik::io::tiff {

// libtiff's strip and tile buffers; a file that asks for more is refused.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t{1} << 28;

struct TiffMessages {
    char error[256] = {};
    char warning[256] = {};
    bool decoding = false;  // the pixels are being read
    bool damaged = false;   // a warning said the file is damaged
};

// Some messages bypass the handlers of the open file and go to the
// process-wide ones, which print to stderr by default.
void silenceTiffGlobally();

// Open options with the allocation limit and handlers that keep the
// messages: a warning while the pixels are read (a strip not ended as its
// coding requires, a premature end of line in fax data, a libjpeg warning
// inside a JPEG strip) means libtiff made up what it could not decode, and
// marks the file damaged; before that, only warnings about the fields the
// pixels are decoded by do.
struct TiffOptions {
    TIFFOpenOptions* options = nullptr;
    explicit TiffOptions(TiffMessages& messages);
    ~TiffOptions();
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

struct TiffHandle {
    TIFF* tiff = nullptr;
    ~TiffHandle() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

// The file in memory, read through libtiff's client procedures.
struct MemoryFile {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t at = 0;
    bool shortRead = false;  // a read asked for bytes past the end
};

// Opens the file in memory for reading with the options; nullptr on failure.
TIFF* openMemoryFile(MemoryFile& file, const TiffOptions& options);

// The reason: the fallback ("truncated TIFF data" when a read went past
// the end), with libtiff's message when it gave one.
std::string tiffFailure(const TiffMessages& messages, const MemoryFile* file, const char* fallback);

}  // namespace talvik::io::tiff
