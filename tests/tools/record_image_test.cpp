// A record's image against its compression code: the bytes are taken for a
// format as the image readers would take them, so that a damaged stream is
// named as such and never sent to another decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/an2k/transaction.h"
#include "imageio/record_image.h"

namespace talvik::io::an2k {
namespace {

Record imageRecord(Compression compression, const std::string& bytes) {
    Record record;
    record.image = true;
    record.compression = compression;
    record.data = reinterpret_cast<const uint8_t*>(bytes.data());
    record.dataSize = bytes.size();
    return record;
}

TEST(RecordImage, BytesUnlikeTheirCodeAreRefusedByName) {
    struct Case {
        const char* name;
        Compression compression;
        std::string bytes;
        std::string error;
    };
    const std::string bmpHeader = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
    const Case cases[] = {
        // A WSQ start marker and no segment after it: not a WSQ stream the
        // reader takes, rather than a decoder this build lacks.
        {"WSQ start alone", Compression::Wsq, std::string("\xff\xa0\x00\x00\x00\x00", 6),
         "the compression code says WSQ20 and the image field holds no image this tool knows "
         "(no WSQ signature)"},
        {"JPEG start alone", Compression::JpegBaseline, std::string("\xff\xd8\x00\x00", 4),
         "the compression code says JPEGB and the image field holds no image this tool knows "
         "(no JPEG signature)"},
        {"BMP in a PNG record", Compression::Png, bmpHeader,
         "the compression code says PNG and the image field holds a BMP image (no PNG signature)"},
        {"bare codestream in a WSQ record", Compression::Wsq,
         std::string("\xff\x4f\xff\x51\x00\x29", 6),
         "the compression code says WSQ20 and the image field holds a JPEG 2000 image "
         "(no WSQ signature)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordImage image = decodeRecordImage(imageRecord(c.compression, c.bytes));
        EXPECT_FALSE(image.read.ok);
        EXPECT_EQ(image.read.error, c.error);
    }
}

// The size read from a stream's frame header, whose end may be cut at any
// byte: each stream is exactly its bytes, so that a read past the last
// shows under AddressSanitizer.
TEST(RecordImage, TheSizeOfAFrameHeaderCutShortIsNotRead) {
    struct Case {
        const char* name;
        Compression compression;
        std::vector<uint8_t> whole;  // the frame header ends with the width
        int width, height;
    };
    const Case cases[] = {
        {"WSQ", Compression::Wsq, {0xFF, 0xA0, 0xFF, 0xA2, 0x00, 0x11, 0x00, 0xFF, 0x01, 0xF4, 0x02, 0x58}, 600, 500},
        {"JPEG", Compression::JpegBaseline, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xF4, 0x02, 0x58}, 600, 500},
    };
    for (const Case& c : cases) {
        for (size_t size = 4; size <= c.whole.size(); ++size) {
            SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(size) + " bytes");
            const std::vector<uint8_t> bytes(c.whole.begin(), c.whole.begin() + static_cast<long>(size));
            Record record;
            record.image = true;
            record.compression = c.compression;
            record.data = bytes.data();
            record.dataSize = bytes.size();
            int width = 0, height = 0;
            const bool known = recordImageSize(record, width, height);
            EXPECT_EQ(known, size == c.whole.size());
            if (known) {
                EXPECT_EQ(width, c.width);
                EXPECT_EQ(height, c.height);
            }
        }
    }
}

}  // namespace
}  // namespace talvik::io::an2k
