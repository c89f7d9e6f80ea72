// Binary records, Types 3 to 8: fixed headers of big-endian fields.
//
// Types 3 to 6 (fingerprint images): LEN (4 bytes), IDC (1), IMP (1),
// FGP (6: finger positions, 255 unused), ISR (1: 0 the minimum scanning
// resolution, 1 the native one of 1.011), HLL (2), VLL (2), GCA (1: the
// compression), then the image. Type 7 (user-defined) and Type 8
// (signatures) carry an IDC after the length and nothing this tool reads.
#include "imageio/an2k/record_parsers.h"

namespace talvik::io::an2k::detail {

namespace {

constexpr size_t kImageHeaderBytes = 18;

int bigEndian16(const uint8_t* bytes) { return (bytes[0] << 8) | bytes[1]; }

Compression compressionFromByte(uint8_t code) {
    switch (code) {
        case 0: return Compression::None;
        case 1: return Compression::Wsq;
        case 2: return Compression::JpegBaseline;
        case 3: return Compression::JpegLossless;
        case 4: return Compression::Jpeg2000;
        case 5: return Compression::Jpeg2000Lossless;
        case 6: return Compression::Png;
        default: return Compression::Unknown;
    }
}

}  // namespace

void readBinaryRecord(Record& record, const uint8_t* data, double nativePpi) {
    if (record.length < 5) {
        record.error = "binary record shorter than its header";
        return;
    }
    record.idc = data[4];
    if (record.type > 6) return;
    record.image = true;
    if (record.length < kImageHeaderBytes) {
        record.error = "binary image record shorter than its 18-byte header";
        return;
    }
    record.impression = data[5];
    record.position = data[6] == 255 ? -1 : data[6];
    record.width = bigEndian16(data + 13);
    record.height = bigEndian16(data + 15);
    // Types 3 and 5 are the low resolution images, half the minimum
    // scanning resolution of 500 pixels per inch.
    const bool lowResolution = record.type == 3 || record.type == 5;
    double ppi = data[12] == 0 ? 500.0 : nativePpi;
    if (lowResolution && data[12] == 0) ppi = 250.0;
    record.ppiX = ppi;
    record.ppiY = ppi;
    // Types 5 and 6 are bi-level images.
    record.bitsPerPixel = record.type >= 5 ? 1 : 8;
    // Listed by the tagged records' name for the code when it has one.
    record.compression = compressionFromByte(data[17]);
    record.compressionCode = record.compression == Compression::Unknown
                                 ? std::to_string(data[17])
                                 : compressionName(record.compression);
    record.data = data + kImageHeaderBytes;
    record.dataSize = record.length - kImageHeaderBytes;
    if (record.dataSize == 0) record.error = "no image data";
}

}  // namespace talvik::io::an2k::detail
