// The WSQ decoder: the reference decodes of NIST's samples pixel for pixel,
// the header facts, streams drawn here to reach each error, and damaged
// copies of a real file, each refused with a reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/image_claim.h"
#include "imageio/image_io.h"
#include "imageio/wsq/wsq_decoder.h"
#include "imageio/wsq/wsq_dequantize.h"
#include "imageio/wsq/wsq_subbands.h"
#include "imageio/wsq/wsq_tables.h"
#include "support/images.h"
#include "support/sha256.h"
#include "test_files.h"

namespace talvik::io {
namespace {

std::vector<uint8_t> sample(const std::string& name) { return test::readBytes(test::testDataPath(name)); }

// The WSQ streams inside a file: each SOI marker followed by a table, a
// comment or a frame header starts one.
std::vector<size_t> streamStarts(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> starts;
    // A signature takes four bytes: the SOI marker and the marker after it. With i + 4 on the
    // left, a shorter file gives an empty list, where size() - 4 would wrap round. The starts come
    // in rising order, which Golden::stream counts on.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (hasWsqSignature(bytes.data() + i, bytes.size() - i)) starts.push_back(i);
    return starts;
}

// One expected decode. ppi is -1 where no resolution is found in the stream's header. Two entries
// may share a digest: stream 1 of valid1.16.an2 has the same pixels as stream 0 of valid1.8.an2.
struct Golden {
    const char* file;
    size_t stream;  // which WSQ stream of the file
    int width;
    int height;
    int ppi;
    const char* sha256;
};

// The reference decoder's pixels (the SHA-256 of the rows); the records of
// the transactions in the order they come. wsq/sizes/ holds drawn pictures
// of odd and even sizes down to the smallest the filters allow, encoded by
// the reference encoder: the splits of odd lengths are met nowhere else.
const Golden kGolden[] = {
    {"wsq/img.wsq", 0, 256, 256, 500, "a6496d87d45e0ecd55d1e96a7911fd7a44d1fe7304c46424220c4ddc2866800e"},
    {"wsq/synth-print-2000x2500.wsq", 0, 2000, 2500, 500,
     "744332b67df8932e64b711a272cd28f8592f1b8d53117b377e4bc36f7b475010"},
    {"an2k/type4-slaps.an2k", 0, 1608, 1000, 255,
     "eeb04929a008d457b88d932d5645643804760e2b2cd9f785113fec530e1166ae"},
    {"an2k/type4-slaps.an2k", 1, 412, 1000, 255,
     "186233343a6bed6012884e9d77d5499da60b034c5ba1dcecf2600eaea9fd76df"},
    {"an2k/type4-slaps.an2k", 2, 392, 1000, 255,
     "5df9a7bc130598c769399f9bd637292c71ee10f3ede8c372fa3c3719bf2bfc8c"},
    {"an2k/type4-slaps.an2k", 3, 1572, 1000, 500,
     "df396e3ef80697951a2b4299436b53febb76163b052e8c72b2ca305df5ccaa0e"},
    {"an2k/valid1.8.an2", 0, 1600, 976, -1,
     "bef9581f751251028fa39b5c839986f347aeafc79363e15055f1b7810b637200"},
    {"an2k/valid1.8.an2", 1, 1600, 976, -1,
     "5de2b7c36c19da888e18a6b78438f0811d2ad361e48a82eff7e682dca573105b"},
    {"an2k/valid1.8.an2", 2, 1600, 800, -1,
     "ffd3f75ab6d47ca2ad8297e869bbd02c52386de63c4f7f934c69aba730ccd56a"},
    {"an2k/valid1.16.an2", 1, 1600, 976, -1,
     "bef9581f751251028fa39b5c839986f347aeafc79363e15055f1b7810b637200"},
    {"an2k/type9-15.an2k", 0, 900, 2500, 255,
     "cb0e6db85597221dfd89aca230d411eba1faa8fca93c5f98726a75af3b67d9f4"},
    {"wsq/sizes/49x49.wsq", 0, 49, 49, 500, "2a6d99c51dfc6691e172355ee3f65daf9161106700c99f154c7a022aecd2ee1c"},
    {"wsq/sizes/50x51.wsq", 0, 50, 51, 500, "3667391deb56033f4afa5f7eb45f337a6804069b4a9a6acb0ef3f8b422992d41"},
    {"wsq/sizes/51x50.wsq", 0, 51, 50, 500, "21195a84947273e1c3eb043e96ce8be87d4dc4576b41d6a724cde3ae6bc565d0"},
    {"wsq/sizes/63x97.wsq", 0, 63, 97, 500, "8ba2fc4ee8813bafa88db9d3dd66c225f7b5c08c541a155baa23dfc0d345bc72"},
    {"wsq/sizes/101x77.wsq", 0, 101, 77, 500, "55d031dc0527b1478ae4bcaeb91e4afb120fe08865a3fee3912774fc2de8d901"},
    {"wsq/sizes/255x257.wsq", 0, 255, 257, 500, "c3e0faf6ea0381d52df38fa3c736be6391d1b60367e87d2dc89c3cfa899e57b0"},
    {"wsq/sizes/333x517.wsq", 0, 333, 517, 500, "5782799bc0933971aa0172e58b64a9587f97a2e336dbc93d993c9b3d9abbaa37"},
    {"wsq/sizes/2001x63.wsq", 0, 2001, 63, 500, "23faf76b17c77ccfc19943d90eb159e00e7aa281f2a732e38175f3696344da52"},
    {"wsq/sizes/64x2001.wsq", 0, 64, 2001, 500, "fd6f54d4bf8db3e2d637bec13faa3d90ba009e9ec6d24e78530b570c14d2b67c"},
    {"wsq/sizes/1001x999.wsq", 0, 1001, 999, 500, "00d22dfdb13131f98ef710d646aaa980b0c21d0b4b8dd7a8ffc03604b097ce09"},
    {"wsq/sizes/1023x1025.wsq", 0, 1023, 1025, 500, "44e9ca63ee298eb577948d193bc258c3c869ce561e349a235fbf53282c493e6b"},
};

TEST(WsqGolden, EverySampleDecodesToTheReferencePixels) {
    for (const Golden& golden : kGolden) {
        SCOPED_TRACE(std::string(golden.file) + " stream " + std::to_string(golden.stream));
        const std::vector<uint8_t> bytes = sample(golden.file);
        const std::vector<size_t> starts = streamStarts(bytes);
        ASSERT_LT(golden.stream, starts.size());
        const uint8_t* stream = bytes.data() + starts[golden.stream];
        // The stream is handed over with all that follows it in the file, up to the last byte. The
        // decoder must stop at the stream's own end marker and leave later records alone.
        const size_t size = bytes.size() - starts[golden.stream];

        WsqInfo header;
        std::string error;
        ASSERT_TRUE(readWsqInfo(stream, size, header, error)) << error;
        EXPECT_EQ(header.width, golden.width);
        EXPECT_EQ(header.height, golden.height);
        EXPECT_EQ(header.ppi, golden.ppi);

        WsqInfo info;
        const ReadResult result = decodeWsq(stream, size, {}, &info);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(info.ppi, golden.ppi);
        // The digest covers only the bytes in row order, so it cannot tell 256 x 100 from 100 x
        // 256. The sides are therefore checked before it.
        ASSERT_EQ(result.image.width, golden.width);
        ASSERT_EQ(result.image.height, golden.height);
        EXPECT_EQ(test::sha256Hex(result.image.pixels.data(), result.image.pixels.size()), golden.sha256);
    }
}

// Below 49 pixels a side, the deepest subbands are shorter than the
// filters' reach: the reference decoder then reads samples outside them.
TEST(WsqGolden, ASideUnder49IsRefused) {
    const std::vector<uint8_t> bytes = sample("wsq/sizes/640x48.wsq");
    const ReadResult result = decodeWsq(bytes.data(), bytes.size(), {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "WSQ image too small for its transform");
}

TEST(WsqGolden, DecodeImageReadsWsqFiles) {
    const std::vector<uint8_t> bytes = sample("wsq/img.wsq");
    EXPECT_TRUE(hasImageSignature(bytes.data(), 16));
    const ReadResult result = decodeImage(bytes.data(), bytes.size());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.conversion, "");
    // kGolden[0] is the entry of this same file, so img.wsq has to stay first in the table.
    EXPECT_EQ(test::sha256Hex(result.image.pixels.data(), result.image.pixels.size()), kGolden[0].sha256);

    const ImageClaim claim = claimImage(bytes.data(), bytes.size(), bytes.size());
    EXPECT_TRUE(claim.recognised);
    ASSERT_TRUE(claim.known);
    EXPECT_EQ(claim.width, 256u);
    EXPECT_EQ(claim.height, 256u);
    // At least seven bytes a pixel, 458752 for this picture. It is a lower bound, so the estimate
    // may grow but not fall below it.
    EXPECT_GE(claim.decoderBytes, uint64_t{256} * 256 * 7);
}

TEST(WsqHeader, SizeAndPpiWithoutTheCodedData) {
    const std::vector<uint8_t> bytes = sample("wsq/img.wsq");
    // Up to the end of the frame header, before the Huffman table and the block.
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 596);
    WsqInfo info;
    std::string error;
    ASSERT_TRUE(readWsqInfo(head.data(), head.size(), info, error)) << error;
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 256);
    EXPECT_EQ(info.ppi, 500);
    EXPECT_FALSE(decodeWsq(head.data(), head.size(), {}).ok);

    // 590 is past the height and width at 583 to 586 but short of the header's end at 596: a cut
    // header is refused even when the size could already be read.
    EXPECT_FALSE(readWsqInfo(head.data(), 590, info, error));
    EXPECT_EQ(error, "truncated WSQ data");
}

TEST(WsqHeader, NistcomPpi) {
    struct Case {
        const char* text;
        int ppi;
    };
    // PPI counts only as a whole word with a number after it, in a text that opens with NIST_COM.
    // So PPIX, a bare PPI and the PPI line under A COMMENT all give -1, while a last line without
    // a newline is still read.
    const Case cases[] = {
        {"NIST_COM 9\nPIX_WIDTH 256\nPPI 500\nLOSSY 1\n", 500},
        {"NIST_COM 3\nPPI 1000", 1000},
        {"NIST_COM 3\nPPI\t 250\n", 250},
        {"NIST_COM 3\nPPI 500\nPPI 1000\n", 1000},  // the last one counts
        {"NIST_COM 3\nPIX_WIDTH 256\n", -1},
        {"NIST_COM 3\nPPI\n", -1},
        {"NIST_COM 3\nPPIX 500\n", -1},
        {"A COMMENT\nPPI 500\n", -1},
        {"NIST_COM 3\n\0PPI 500\n", -1},  // a NUL ends the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t length = std::strlen(c.text) + (std::strstr(c.text, "\n\0") != nullptr ? 9 : 0);
        EXPECT_EQ(wsq::nistcomPpi(reinterpret_cast<const uint8_t*>(c.text), length), c.ppi);
    }
}

TEST(WsqSubbands, TileThePlaneForEverySize) {
    const int sizes[][2] = {{256, 256}, {257, 255}, {1000, 1001}, {333, 517}, {2000, 2500}, {1601, 977}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const wsq::Subbands subbands = wsq::layoutSubbands(width, height);
        // One counter for each sample of the plane. Once all bands are laid down each must be 1: 0
        // is a gap, 2 an overlap.
        std::vector<int> covered(static_cast<size_t>(width) * height, 0);
        for (const wsq::Region& band : subbands.bands)
            for (int y = band.y; y < band.y + band.height; ++y)
                for (int x = band.x; x < band.x + band.width; ++x) {
                    // Checked before the count: an x past the width would otherwise land in the
                    // next row's counters, and a y past the height outside the vector.
                    ASSERT_TRUE(x >= 0 && x < width && y >= 0 && y < height);
                    ++covered[static_cast<size_t>(y) * width + x];
                }
        for (size_t i = 0; i < covered.size(); ++i) ASSERT_EQ(covered[i], 1) << "sample " << i;
        // The whole image is the first join; the last is the smallest.
        EXPECT_EQ(subbands.joins[0].width, width);
        EXPECT_EQ(subbands.joins[0].height, height);
    }
}

// A stream drawn here: img.wsq's comment, transform, quantisation table and
// frame header (with the size given), then one Huffman table of seven
// three-bit codes and one block of the codes given.
class DrawnStream {
public:
    // The symbols of codes 000 to 110.
    static constexpr uint8_t kSymbols[7] = {100, 106, 180, 181, 103, 0, 105};
    // The value of a name is both its three-bit code and its index in kSymbols, so the two lists
    // must keep the same order: kRun8 is 6, written 110, and stands for symbol 105. The eighth
    // pattern, 111, has no symbol.
    enum Code { kRun100, kRun16, kZero, kOne, kValue16, kBadSymbol, kRun8 };

    DrawnStream(int width, int height) : head_(sample("wsq/img.wsq")) {
        // 596 is where the frame header ends, so the sample's own Huffman table and blocks are cut
        // off; bytes() puts the drawn ones in their place.
        head_.resize(596);
        // The height comes before the width, each with its high byte first: 301 is 0x012D, stored
        // as 01 then 2D. Sides up to 65535 fit.
        head_[583] = static_cast<uint8_t>(height >> 8);
        head_[584] = static_cast<uint8_t>(height);
        head_[585] = static_cast<uint8_t>(width >> 8);
        head_[586] = static_cast<uint8_t>(width);
    }

    // How many integers the block must code for this size.
    size_t coded() const {
        // Walks the kept head as a decoder would: past the two bytes of the SOI marker, then
        // through each table to the frame header. The count depends on the subbands' sizes and on
        // the quantisation table, so it is worked out from the head for each size drawn.
        wsq::ByteReader in(head_.data() + 2, head_.size() - 2);
        wsq::Tables tables;
        uint16_t marker = 0;
        std::string error;
        while (wsq::readMarker(in, wsq::kSof, marker, error) && marker != wsq::kSof)
            wsq::readTableSegment(marker, in, tables, error);
        wsq::Frame frame;
        wsq::readFrame(in, frame, error);
        return wsq::codedCoefficients(wsq::layoutSubbands(frame.width, frame.height), tables.quantization);
    }

    void code(Code c) { bits(static_cast<uint32_t>(c), 3); }
    void bits(uint32_t value, int count) {
        // Highest bit first: bits(2, 8) writes 00000010.
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    // Zeros in 16-bit runs.
    void zeros(size_t count) {
        for (; count > 0;) {
            // A 16-bit run holds at most 65535, so longer stretches are split: 65536 zeros become
            // a run of 65535 and one of 1. A count of 0 writes nothing.
            const uint32_t run = static_cast<uint32_t>(std::min<size_t>(count, 65535));
            code(kRun16);
            bits(run, 16);
            count -= run;
        }
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = head_;
        // The Huffman table segment. Its length of 26 counts itself (2), the table number (1), the
        // 16 counts and the 7 symbols. The counts begin 0, 0, 7: no codes of one or two bits, then
        // seven of three, given out in order from 000.
        const uint8_t table[] = {0xFF, 0xA6, 0, 3 + 16 + 7, 0, 0, 0, 7};
        out.insert(out.end(), table, table + sizeof table);
        out.insert(out.end(), 13, 0);
        out.insert(out.end(), kSymbols, kSymbols + 7);
        const uint8_t block[] = {0xFF, 0xA3, 0, 3, 0};
        out.insert(out.end(), block, block + sizeof block);
        std::vector<uint8_t> data = data_;
        // used_ is 0 when the last byte is full or when there is none, and then nothing may be
        // filled. With 3 bits used, 0xFF >> 3 = 0x1F sets the other five. Ones cannot be taken for
        // a code, as 111 is none.
        if (used_ > 0) data.back() |= static_cast<uint8_t>(0xFF >> used_);  // padded with ones
        for (uint8_t byte : data) {
            out.push_back(byte);
            // In coded data 0xFF opens a marker; the 0 after it says that it is a plain data byte.
            if (byte == 0xFF) out.push_back(0);
        }
        out.push_back(0xFF);
        out.push_back(0xA1);
        return out;
    }

private:
    // Puts one bit after the last, from the top of the byte down: 1, 1, 0 in a fresh byte give
    // 0xC0. used_ counts the bits taken in the last byte and runs from 0 to 7; at 0 a new byte is
    // begun.
    void bit(uint32_t b) {
        if (used_ == 0) data_.push_back(0);
        data_.back() |= static_cast<uint8_t>(b << (7 - used_));
        used_ = (used_ + 1) % 8;
    }
    std::vector<uint8_t> head_;
    std::vector<uint8_t> data_;
    int used_ = 0;
};

TEST(WsqDrawn, AllZeroCoefficientsGiveTheMeanEverywhere) {
    // 49 is the shortest side the filters' edge extension allows.
    const int sizes[][2] = {{256, 256}, {49, 49}, {301, 50}, {50, 333}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        DrawnStream stream(size[0], size[1]);
        // Three zeros are left for other codes: a run of two with an 8-bit length, then a single
        // zero. The sum must be coded() exactly, as one more or one fewer is an error; so three
        // ways of writing zeros meet in one stream.
        stream.zeros(stream.coded() - 3);
        stream.code(DrawnStream::kRun8);
        stream.bits(2, 8);
        stream.code(DrawnStream::kZero);
        const std::vector<uint8_t> bytes = stream.bytes();
        const ReadResult result = decodeWsq(bytes.data(), bytes.size(), {});
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.image.width, size[0]);
        ASSERT_EQ(result.image.height, size[1]);
        // M for img.wsq: 190.85, plus 0.5, truncated.
        for (uint8_t pixel : result.image.pixels) ASSERT_EQ(pixel, 191);
    }
}

TEST(WsqDrawn, EachFaultOfTheCodedDataIsAnError) {
    struct Case {
        const char* name;
        int size;
        void (*draw)(DrawnStream&, size_t coded);
        const char* error;
    };
    const Case cases[] = {
        {"one integer too many", 256,
         [](DrawnStream& s, size_t coded) {
             s.zeros(coded);
             s.code(DrawnStream::kOne);
         },
         "WSQ coefficients run past the last subband"},
        {"a run past the end", 256,
         [](DrawnStream& s, size_t coded) {
             // Room for 50 is left and the run brings 100: its length must be checked against what
             // remains, not only the place where it starts.
             s.zeros(coded - 50);
             s.code(DrawnStream::kRun100);
         },
         "WSQ coefficients run past the last subband"},
        {"one integer short", 256, [](DrawnStream& s, size_t coded) { s.zeros(coded - 1); },
         "WSQ data ends before the last subband"},
        {"a symbol that is no symbol", 256, [](DrawnStream& s, size_t) { s.code(DrawnStream::kBadSymbol); },
         "bad WSQ Huffman symbol"},
        {"a code past the table", 256,
         [](DrawnStream& s, size_t) {
             // After 010 come only ones. The next three bits, 111, are the pattern without a
             // symbol.
             s.code(DrawnStream::kZero);
             s.bits(0xFFFF, 16);
             s.bits(0xFF, 8);
         },
         "bad WSQ Huffman code"},
        {"a 16-bit value cut by the marker", 256,
         [](DrawnStream& s, size_t) {
             // 010, 100 and 01 make eight bits, one full byte with no padding. The 16-bit value
             // thus has just two of its bits when the end marker comes.
             s.code(DrawnStream::kZero);
             s.code(DrawnStream::kValue16);
             s.bits(1, 2);
         },
         "truncated WSQ data"},
        {"an image too small for the filters", 48, [](DrawnStream& s, size_t coded) { s.zeros(coded); },
         "WSQ image too small for its transform"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnStream stream(c.size, c.size);
        c.draw(stream, stream.coded());
        const std::vector<uint8_t> bytes = stream.bytes();
        const ReadResult result = decodeWsq(bytes.data(), bytes.size(), {});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

// img.wsq's segments: COM at 2, DTT at 126, DQT at 186, SOF at 577, DHT at
// 596, SOB at 770 (its table byte at 774), the coded data from 775; the
// second block's DHT at 2898 and SOB at 3025.
TEST(WsqDamaged, DamagedCopiesOfARealFileAreRefused) {
    const std::vector<uint8_t> original = sample("wsq/img.wsq");
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        const char* error;
    };
    // Each row aims at one segment by the offsets above. Turning a table's marker into 0xA8 makes
    // it a comment of the same length, so reading stays in step and only the table is missing.
    // b[601] counts the one-bit codes: there can be two at most, so 3 is too many.
    const Case cases[] = {
        {"cut in the signature", [](std::vector<uint8_t>& b) { b.resize(3); }, "truncated WSQ data"},
        {"cut in the comment", [](std::vector<uint8_t>& b) { b.resize(60); }, "truncated WSQ data"},
        {"cut in the transform table", [](std::vector<uint8_t>& b) { b.resize(150); }, "truncated WSQ data"},
        {"cut in the quantisation table", [](std::vector<uint8_t>& b) { b.resize(400); },
         "truncated WSQ data"},
        {"cut in the frame header", [](std::vector<uint8_t>& b) { b.resize(585); }, "truncated WSQ data"},
        {"cut in the Huffman table", [](std::vector<uint8_t>& b) { b.resize(700); }, "truncated WSQ data"},
        {"cut after the block header", [](std::vector<uint8_t>& b) { b.resize(775); }, "truncated WSQ data"},
        {"cut in the coded data", [](std::vector<uint8_t>& b) { b.resize(4000); }, "truncated WSQ data"},
        {"cut before the end marker", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); },
         "truncated WSQ data"},
        {"cut in the end marker", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); },
         "truncated WSQ data"},
        {"a marker that is none", [](std::vector<uint8_t>& b) { b[127] = 0xA9; },
         "bad WSQ marker before the frame header"},
        {"the end before the block", [](std::vector<uint8_t>& b) { b[771] = 0xA1; },
         "bad WSQ marker before a block"},
        {"a start marker in the data",
         [](std::vector<uint8_t>& b) {
             // Offset 2000 lies in the first block's coded data, which runs from 775 to 2898. 0xFF
             // followed by 0 would be a data byte; followed by 0xA0 it is a start marker where
             // none may stand.
             b[2000] = 0xFF;
             b[2001] = 0xA0;
         },
         "bad WSQ marker in the coded data"},
        {"a huge frame",
         [](std::vector<uint8_t>& b) {
             for (size_t i = 583; i < 587; ++i) b[i] = 0xFF;
         },
         "image too large (65535 x 65535 pixels; at most 32767 on a side and 2^27 pixels in all)"},
        {"a frame without pixels", [](std::vector<uint8_t>& b) { b[583] = b[584] = 0; },
         "WSQ frame without pixels"},
        {"the transform table zeroed",
         [](std::vector<uint8_t>& b) { std::fill(b.begin() + 130, b.begin() + 186, 0); },
         "unsupported WSQ transform (filters of even length)"},
        {"the quantisation bins zeroed",
         [](std::vector<uint8_t>& b) { std::fill(b.begin() + 190, b.begin() + 577, 0); },
         "WSQ coefficients run past the last subband"},
        {"the Huffman table zeroed",
         [](std::vector<uint8_t>& b) { std::fill(b.begin() + 600, b.begin() + 770, 0); },
         "bad WSQ Huffman table"},
        {"the Huffman code lengths overfull", [](std::vector<uint8_t>& b) { b[601] = 3; },
         "bad WSQ Huffman table"},
        {"an undefined Huffman table", [](std::vector<uint8_t>& b) { b[774] = 1; },
         "WSQ block with an undefined Huffman table"},
        {"a Huffman table number past the eight", [](std::vector<uint8_t>& b) { b[600] = 9; },
         "bad WSQ Huffman table"},
        {"no start marker", [](std::vector<uint8_t>& b) { b[1] = 0xA1; }, "not a WSQ file (no SOI marker)"},
        {"the transform table made a comment", [](std::vector<uint8_t>& b) { b[127] = 0xA8; },
         "WSQ data without a transform table"},
        {"the quantisation table made a comment", [](std::vector<uint8_t>& b) { b[187] = 0xA8; },
         "WSQ block without a quantisation table"},
        {"another quantisation table before the second block",
         [](std::vector<uint8_t>& b) {
             // The whole segment, marker included, is copied out first: insert must not be given
             // iterators into the vector it grows. It goes in at 3025, right before the second
             // block's SOB.
             std::vector<uint8_t> table(b.begin() + 186, b.begin() + 577);
             table[8] = table[9] = 0;  // the first subband's bin
             b.insert(b.begin() + 3025, table.begin(), table.end());
         },
         "WSQ quantisation table changed between blocks"},
        {"filters too large for a float's range",
         [](std::vector<uint8_t>& b) {
             // Nine coefficients of six bytes each, 132 to 185. The first byte, the sign, is kept;
             // a scale of 0 and four bytes of 0xFF make each 4294967295 in size, and the filter
             // passes multiply such values until a float cannot hold them.
             for (size_t at = 132; at < 186; at += 6) {
                 b[at + 1] = 0;
                 std::fill(b.begin() + static_cast<std::ptrdiff_t>(at) + 2,
                           b.begin() + static_cast<std::ptrdiff_t>(at) + 6, 0xFF);
             }
         },
         "damaged WSQ data (a sample is not a number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = original;
        c.damage(bytes);
        const ReadResult result = decodeWsq(bytes.data(), bytes.size(), {});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.image.pixels.empty());
    }
}

TEST(WsqDamaged, SizeLimitsBeforeDecoding) {
    const std::vector<uint8_t> bytes = sample("wsq/img.wsq");
    ReadLimits limits;
    // 65280, one row below the picture's 65536 pixels, so the limit is only just passed.
    limits.maxPixels = 256 * 255;
    const ReadResult small = decodeWsq(bytes.data(), bytes.size(), limits);
    EXPECT_FALSE(small.ok);
    EXPECT_NE(small.error.find("pixel"), std::string::npos) << small.error;

    // 8000 x 8000 from a file of 8 kB: far more than 200 pixels a byte.
    std::vector<uint8_t> huge = bytes;
    // 0x1F40 is 8000, for both sides. 64000000 pixels in 8256 bytes are about 7752 a byte.
    huge[583] = huge[585] = 0x1F;
    huge[584] = huge[586] = 0x40;
    const ReadResult refused = decodeWsq(huge.data(), huge.size(), {});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "WSQ frame of 8000 x 8000 too large for a stream of 8256 bytes");

    // 6500 x 6500 from a megabyte: within 200 pixels a byte, but its
    // decoding would hold more than the 300 MB a file of that size may make
    // a reader hold.
    std::vector<uint8_t> wide = bytes;
    // 0x1964 is 6500. 42250000 pixels in 1048576 bytes are about 40 a byte, so the check by pixels
    // a byte lets the frame through and the one by memory has to refuse it.
    wide[583] = wide[585] = 0x19;
    wide[584] = wide[586] = 0x64;
    // The added zeros lie behind the end marker: they make the file larger, not its coded data.
    wide.resize(size_t{1} << 20, 0);
    const ReadResult heavy = decodeWsq(wide.data(), wide.size(), {});
    EXPECT_FALSE(heavy.ok);
    EXPECT_EQ(heavy.error.rfind("WSQ frame of 6500 x 6500 pixels too large for its 1048576 bytes", 0), 0u)
        << heavy.error;
    // The same frame from a file large enough for it is decoded as far as
    // its coded data goes: no longer a size refusal.
    wide.resize(size_t{2} << 20, 0);
    const ReadResult decoded = decodeWsq(wide.data(), wide.size(), {});
    // The blocks were coded for 256 x 256 and need not fill 6500 x 6500, so ok is not looked at:
    // another error may come, but not one about size.
    EXPECT_EQ(decoded.error.find("too large"), std::string::npos) << decoded.error;
}

}  // namespace
}  // namespace talvik::io
