// ANSI/NIST-ITL transactions: the public samples, what real files do that
// the standard does not say, and damaged transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imageio/an2k/transaction.h"
#include "imageio/an2k/transaction_writer.h"
#include "imageio/image_io.h"
#include "imageio/record_image.h"
#include "support/json.h"
#include "support/sha256.h"
#include "test_files.h"

namespace talvik::io::an2k {
namespace {

const std::string kSamples = std::string(TALVIK_TEST_DATA_DIR) + "/an2k/";

// The records point into bytes instead of copying them, as PublicSamples checks below. The string
// must therefore outlive the transaction, which is why each test keeps it in a named variable and
// does not pass a temporary.
Transaction parse(const std::string& bytes) {
    return parseTransaction(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string fileBytes(const std::string& path) {
    const std::vector<uint8_t> bytes = test::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A small PNG's bytes, drawn here.
std::string pngBytes(int width, int height) {
    // writePng takes a path, so the bytes make a detour through a file. Each call reuses the same
    // name, which is fine because the file is read back before the function returns.
    const std::string path = test::tempPath("an2k-record.png");
    std::string error;
    const std::vector<uint8_t> pixels = test::testPicture(width, height);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
    // in a function that returns a string.
    EXPECT_TRUE(writePng(path, pixels.data(), width, height, 1, error)) << error;
    return fileBytes(path);
}

// One byte per pixel from the same testPicture the tests compare with, so a decoded uncompressed
// record must give back exactly these bytes: 16 x 8 makes 128.
std::string rawPixels(int width, int height) {
    const std::vector<uint8_t> pixels = test::testPicture(width, height);
    return std::string(pixels.begin(), pixels.end());
}

// A transaction of a Type-2 record and the Type-15 records given.
std::string palmTransaction(const std::vector<std::string>& palms) {
    // The content list gives the Type-2 record IDC 0 and the palms 1, 2, ... in their order, so
    // callers number their palm records the same way. With two palms it lists {2, 0}, {15, 1},
    // {15, 2}, and the transaction has four records, the first palm at records[2].
    std::vector<std::pair<int, int>> content{{2, 0}};
    for (size_t i = 0; i < palms.size(); ++i) content.emplace_back(15, static_cast<int>(i + 1));
    std::string bytes = typeOneRecord(content) + taggedRecord(2, {{2, "00"}, {3, "text"}});
    for (const std::string& palm : palms) bytes += palm;
    return bytes;
}

std::string rawPalm(int idc, int position, int width, int height) {
    return taggedRecord(15, palmRecordFields(idc, 10, position, width, height, "NONE",
                                             rawPixels(width, height)));
}

TEST(Transaction, RecognisedByItsFirstBytes) {
    // The field number may be written with fewer zeros (1.001, 1.01, 1.1), but it must be field 1
    // of record type 1 and a digit has to follow the colon: "1.001:" alone is refused, and so is
    // "11.001:5", which merely contains a valid start.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.001:189\x1d", true}, {"1.01:150\x1d", true}, {"1.1:99\x1d", true},
        {"1.002:0400", false},   {"2.001:57\x1d", false}, {"1.001:", false},
        {"11.001:5\x1d", false}, {"\x89PNG\r\n\x1a\n", false}};
    for (const auto& [start, expected] : cases) {
        SCOPED_TRACE(start);
        EXPECT_EQ(looksLikeTransaction(reinterpret_cast<const uint8_t*>(start.data()), start.size()),
                  expected);
        // The general signature check accepts transactions as well as images. Of the rows that are
        // no transaction only the PNG signature passes it, and the first byte 0x89 picks out that
        // row.
        EXPECT_EQ(hasImageSignature(reinterpret_cast<const uint8_t*>(start.data()), start.size()),
                  expected || start[0] == '\x89');
    }
    // Ten bytes are the nine characters of "1.001:189" and the separator. decodeImage reads single
    // images, so it refuses a transaction, but its message has to say what the input is.
    const ReadResult read = decodeImage(reinterpret_cast<const uint8_t*>("1.001:189\x1d"), 10);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find("ANSI/NIST-ITL transaction"), std::string::npos) << read.error;
}

// index counts from 1 with the Type-1 record as number 1, so the record sits at records[index -
// 1]. The size is the one the record declares, which can differ from that of the image inside.
struct SampleRecord {
    int index, type, idc, position;
    const char* compression;
    int width, height;  // as the fields say
    double ppi;
};

// recordCount takes in the records without an image; images lists just those with one.
// type4-slaps.an2k has 6 records, and its 4 images are records 3 to 6.
struct Sample {
    const char* file;
    size_t recordCount;
    std::vector<SampleRecord> images;
};

TEST(Transaction, PublicSamples) {
    const std::vector<Sample> samples = {
        {"type4-slaps.an2k", 6,
         {{3, 4, 1, 14, "WSQ20", 1608, 1000, 500}, {4, 4, 2, 12, "WSQ20", 412, 1000, 500},
          {5, 4, 3, 11, "WSQ20", 392, 1000, 500}, {6, 4, 4, 13, "WSQ20", 1572, 1000, 500}}},
        {"valid1.8.an2", 5,
         {{3, 14, 1, 13, "WSQ20", 1800, 1000, 500}, {4, 14, 2, 14, "WSQ20", 1800, 1000, 500},
          {5, 14, 3, 15, "WSQ20", 1800, 900, 500}}},
        {"valid1.16.an2", 10,
         {{3, 4, 1, 10, "WSQ20", 512, 512, 500}, {5, 13, 3, 0, "JPEGB", 451, 698, 100},
          {6, 14, 4, 13, "WSQ20", 1600, 976, 500}, {7, 15, 5, 20, "JPEGB", 1600, 976, 500}}},
        {"type9-15.an2k", 5,
         {{3, 15, 1, 24, "WSQ20", 900, 2500, 500}, {4, 15, 2, 27, "JP2L", 2750, 2750, 1000}}},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.file);
        const std::string bytes = fileBytes(kSamples + sample.file);
        const Transaction transaction = parse(bytes);
        ASSERT_TRUE(transaction.ok) << transaction.error;
        EXPECT_EQ(transaction.error, "");
        ASSERT_EQ(transaction.records.size(), sample.recordCount);
        size_t images = 0;
        for (const Record& record : transaction.records) {
            EXPECT_EQ(record.error, "") << "record " << record.index;
            if (record.image) ++images;
        }
        // Comparing the count as well catches a record wrongly marked as an image, which the loop
        // over the expected ones would not visit.
        EXPECT_EQ(images, sample.images.size());
        for (const SampleRecord& expected : sample.images) {
            SCOPED_TRACE(expected.index);
            const Record& record = transaction.records.at(expected.index - 1);
            EXPECT_EQ(record.index, expected.index);
            EXPECT_EQ(record.type, expected.type);
            EXPECT_EQ(record.idc, expected.idc);
            EXPECT_EQ(record.position, expected.position);
            EXPECT_EQ(record.compressionCode, expected.compression);
            EXPECT_EQ(record.width, expected.width);
            EXPECT_EQ(record.height, expected.height);
            EXPECT_DOUBLE_EQ(record.ppiX, expected.ppi);
            EXPECT_DOUBLE_EQ(record.ppiY, expected.ppi);
            ASSERT_NE(record.data, nullptr);
            // The image data runs up to the end of its record. Tagged records (types 13 and up
            // here) close with one separator byte that is not part of the image, hence the 1 taken
            // off; a binary Type-4 record has no such byte. The comparison also shows that data
            // points into the caller's bytes.
            EXPECT_EQ(record.data + record.dataSize, reinterpret_cast<const uint8_t*>(bytes.data()) +
                                                         record.offset + record.length -
                                                         (record.type >= 13 ? 1 : 0));
        }
    }
}

// The image's own header gives its size without decoding: the WSQ frames
// of valid1.8 are smaller than the fields say.
TEST(Transaction, ImageSizeFromTheImagesOwnHeader) {
    const std::string bytes = fileBytes(kSamples + "valid1.8.an2");
    const Transaction transaction = parse(bytes);
    ASSERT_TRUE(transaction.ok);
    const std::vector<std::pair<int, int>> frames = {{1600, 976}, {1600, 976}, {1600, 800}};
    for (size_t i = 0; i < frames.size(); ++i) {
        int width = 0, height = 0;
        // The images of this sample start at record 3, so frame i belongs to records[2 + i]. Its
        // fields say 1800 x 1000 for the first one, while the frame header gives 1600 x 976.
        ASSERT_TRUE(recordImageSize(transaction.records[2 + i], width, height));
        EXPECT_EQ(width, frames[i].first);
        EXPECT_EQ(height, frames[i].second);
    }
    const std::string palms = fileBytes(kSamples + "type9-15.an2k");
    const Transaction withJp2 = parse(palms);
    int width = 0, height = 0;
    // Record 4 holds the JPEG 2000 image, so this covers a second codec. Here the header and the
    // fields agree on 2750 x 2750.
    ASSERT_TRUE(recordImageSize(withJp2.records[3], width, height));
    EXPECT_EQ(width, 2750);
    EXPECT_EQ(height, 2750);
}

TEST(Transaction, JpegRecordsDecodeAtTheRecordsResolution) {
    const std::string bytes = fileBytes(kSamples + "valid1.16.an2");
    const Transaction transaction = parse(bytes);
    ASSERT_TRUE(transaction.ok);
    const RecordImage palm = decodeRecordImage(transaction.records[6]);
    ASSERT_TRUE(palm.read.ok) << palm.read.error;
    EXPECT_EQ(palm.read.image.width, 1600);
    EXPECT_EQ(palm.read.image.height, 976);
    EXPECT_TRUE(palm.warnings.empty());
    EXPECT_DOUBLE_EQ(palm.ppiX, 500);
    // The Type-14 record repeats its image field's tag: the last one holds the image.
    const Record& slap = transaction.records[5];
    ASSERT_EQ(slap.warnings.size(), 1u);
    EXPECT_NE(slap.warnings[0].find("14.999 written 4 times"), std::string::npos) << slap.warnings[0];
    ASSERT_GE(slap.dataSize, 2u);
    // FF A0 is the marker a WSQ stream starts with, so data refers to the image and not to one of
    // the short values written under the same tag before it.
    EXPECT_EQ(slap.data[0], 0xFF);
    EXPECT_EQ(slap.data[1], 0xA0);
}

// What real files do, each read as its writer meant.
TEST(Transaction, ToleratedDepartures) {
    const std::string png = pngBytes(20, 10);
    struct Case {
        const char* what;
        std::string palm;
        bool readable;
        int width, height;
        const char* warning;  // part of the record's or image's warning, "" none
    };
    const std::string nistWsq = fileBytes(std::string(TALVIK_TEST_DATA_DIR) + "/wsq/img.wsq");
    // The code is plain "WSQ" where the samples carry "WSQ20"; further down the test checks that
    // it still maps to Compression::Wsq.
    std::vector<WrittenField> wsq = palmRecordFields(1, 10, 21, 256, 256, "WSQ", nistWsq, 500);
    std::vector<WrittenField> vendor = palmRecordFields(1, 10, 21, 20, 10, "PNG", png);
    // Inserted before the last element because the image field has to stay at the end of the
    // record. The literal is split after each \x1f since a hex escape takes in every hex digit
    // that follows: "\x1f254" would be read as one oversized escape.
    vendor.insert(vendor.end() - 1, {24, "21\x1f" "254\x1f" "65261\x1f" "1234"});
    std::vector<WrittenField> twice = palmRecordFields(1, 10, 21, 20, 10, "PNG", png);
    // The short value goes in front of the real image field. Had the reader kept the first of the
    // two, the image data would be the two characters "80" and the decoding would fail.
    twice.insert(twice.end() - 1, {999, "80"});
    std::vector<WrittenField> lower = palmRecordFields(1, 10, 21, 20, 10, "png", png);
    // Pixels per centimetre: 197 is 500.38 per inch.
    lower[6].value = "2";
    // The scale unit and both scales are set by their place in the list, so these lines depend on
    // the order in which palmRecordFields builds it. The expected value below is 197 x 2.54 =
    // 500.38.
    lower[7].value = "197";
    lower[8].value = "197";
    const std::vector<Case> cases = {
        {"WSQ for WSQ20", taggedRecord(15, wsq), true, 256, 256, ""},
        {"a vendor identifier in decimal", taggedRecord(15, vendor), true, 20, 10, ""},
        {"the fields' size disagrees with the image's",
         taggedRecord(15, palmRecordFields(1, 10, 21, 30, 12, "PNG", png)), true, 20, 10,
         "fields say 30 x 12, the image inside is 20 x 10"},
        {"the image field written twice", taggedRecord(15, twice), true, 20, 10, "written 2 times"},
        {"a compression code in lower case (and a scale per centimetre)", taggedRecord(15, lower), true,
         20, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = palmTransaction({c.palm});
        const Transaction transaction = parse(bytes);
        ASSERT_TRUE(transaction.ok);
        EXPECT_EQ(transaction.error, "");
        ASSERT_EQ(transaction.records.size(), 3u);
        const Record& record = transaction.records[2];
        EXPECT_EQ(record.error, "");
        EXPECT_EQ(record.position, 21);
        EXPECT_EQ(handOfPosition(record.type, record.position), 'R');
        // rfind with position 0 can match only at the start, so this is a prefix test. This check
        // and the next choose their row by its text, so whoever rewords a row must reword it here
        // too.
        if (std::string(c.what).rfind("a compression code in lower case", 0) == 0) {
            EXPECT_DOUBLE_EQ(record.ppiX, 500.38);
        }
        if (std::string(c.what) == "WSQ for WSQ20") {
            EXPECT_EQ(record.compression, Compression::Wsq);
        }
        const RecordImage image = decodeRecordImage(record);
        ASSERT_EQ(image.read.ok, c.readable) << image.read.error;
        EXPECT_EQ(image.read.image.width, c.width);
        EXPECT_EQ(image.read.image.height, c.height);
        std::string warnings;
        // A departure may be noticed while the record is parsed or only when its image is decoded,
        // so both lists are joined before the search. A row with an empty warning demands that
        // neither stage reported anything.
        for (const std::string& w : record.warnings) warnings += w + "; ";
        for (const std::string& w : image.warnings) warnings += w + "; ";
        if (*c.warning) {
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        } else {
            EXPECT_EQ(warnings, "");
        }
    }
}

// An image that is not what its code says fails its record alone.
TEST(Transaction, ImageUnlikeItsCompressionCodeFailsThatRecordOnly) {
    const std::string png = pngBytes(16, 8);
    // A valid palm stands between two bad ones: a PNG labelled JPEGB before it and an unknown code
    // after it. The transaction itself stays ok with all five records, and each failure appears
    // only when that one image is decoded.
    const std::string bytes = palmTransaction(
        {taggedRecord(15, palmRecordFields(1, 10, 21, 16, 8, "JPEGB", png)), rawPalm(2, 23, 16, 8),
         taggedRecord(15, palmRecordFields(3, 10, 20, 16, 8, "OTHER", png))});
    const Transaction transaction = parse(bytes);
    ASSERT_TRUE(transaction.ok);
    ASSERT_EQ(transaction.records.size(), 5u);
    const RecordImage wrong = decodeRecordImage(transaction.records[2]);
    EXPECT_FALSE(wrong.read.ok);
    EXPECT_EQ(wrong.read.error, "the compression code says JPEGB and the image field holds a PNG "
                                "image (no JPEG signature)");
    const RecordImage raw = decodeRecordImage(transaction.records[3]);
    ASSERT_TRUE(raw.read.ok) << raw.read.error;
    // The pixels are compared in full, not just the ok flag, so a failure in the neighbouring
    // record cannot have shifted where this one's data starts.
    EXPECT_EQ(raw.read.image.pixels, test::testPicture(16, 8));
    EXPECT_EQ(handOfPosition(15, transaction.records[3].position), 'L');
    const RecordImage unknown = decodeRecordImage(transaction.records[4]);
    EXPECT_FALSE(unknown.read.ok);
    EXPECT_NE(unknown.read.error.find("'OTHER'"), std::string::npos) << unknown.read.error;
}

// Many fields are taken in one pass: records of 200000 fields of their
// own numbers (one written twice) read as any other, where a search of the
// fields before each would take minutes.
TEST(Transaction, RecordsOfVeryManyFields) {
    std::vector<WrittenField> fields = palmRecordFields(1, 10, 21, 6, 4, "NONE", rawPixels(6, 4));
    std::vector<WrittenField> many;
    // Numbers from 1000 up stay clear of the image field 999, so the image is not written twice by
    // accident. The loop makes 200000 fields, and the extra 1500 after it is the repeated one.
    for (int number = 1000; number < 201000; ++number) many.push_back({number, "x"});
    many.push_back({1500, "last"});
    // The block goes in front of the image field, so the reader has to pass all of it before it
    // reaches the pixels.
    fields.insert(fields.end() - 1, many.begin(), many.end());
    std::vector<WrittenField> text(many.begin(), many.end());
    // The Type-2 record needs its IDC field, number 2, ahead of the others; the check below reads
    // it back as 0.
    text.insert(text.begin(), {2, "00"});
    std::string bytes = typeOneRecord({{2, 0}, {15, 1}}) + taggedRecord(2, text) +
                        taggedRecord(15, fields);
    const Transaction transaction = parse(bytes);
    ASSERT_TRUE(transaction.ok) << transaction.error;
    ASSERT_EQ(transaction.records.size(), 3u);
    EXPECT_EQ(transaction.records[1].idc, 0);
    const RecordImage image = decodeRecordImage(transaction.records[2]);
    ASSERT_TRUE(image.read.ok) << image.read.error;
    EXPECT_EQ(image.read.image.pixels, test::testPicture(6, 4));
}

TEST(Transaction, BinaryRecordsAndSkippedTypes) {
    std::string bytes = typeOneRecord({{2, 0}, {4, 1}, {9, 2}, {99, 3}, {4, 4}});
    bytes += taggedRecord(2, {{2, "00"}});
    bytes += typeFourRecord(1, 0, 13, 12, 6, 0, rawPixels(12, 6));
    bytes += taggedRecord(9, {{2, "02"}, {3, "0"}, {4, "U"}});
    // The last field holds the separator bytes themselves. The end of this record must therefore
    // come from its declared length: a search for separators would stop inside the value and lose
    // the Type-4 record after it.
    bytes += taggedRecord(99, {{2, "03"}, {100, "0101"}, {101, "00000010"}, {999, "\x1c\x1d\x1e"}});
    bytes += typeFourRecord(4, 1, 7, 12, 6, 9, rawPixels(12, 6));
    const Transaction transaction = parse(bytes);
    ASSERT_TRUE(transaction.ok) << transaction.error;
    // The Type-1 record and the five listed ones. Types without an image stay in the list with no
    // error, so the places still match the content list.
    ASSERT_EQ(transaction.records.size(), 6u);
    EXPECT_EQ(transaction.nativePpi, 500);
    const std::vector<std::pair<int, bool>> kinds = {{1, false}, {2, false}, {4, true},
                                                     {9, false}, {99, false}, {4, true}};
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(transaction.records[i].type, kinds[i].first);
        EXPECT_EQ(transaction.records[i].image, kinds[i].second);
        EXPECT_EQ(transaction.records[i].error, "");
    }
    EXPECT_EQ(transaction.records[4].idc, 3);
    const RecordImage slap = decodeRecordImage(transaction.records[2]);
    ASSERT_TRUE(slap.read.ok) << slap.read.error;
    EXPECT_EQ(slap.read.image.pixels, test::testPicture(12, 6));
    EXPECT_EQ(handOfPosition(4, 13), 'R');
    // A compression number the reader does not know is no parse error. The record is still listed
    // as an image, and only decoding it fails, with the number quoted in the message.
    const RecordImage unknown = decodeRecordImage(transaction.records[5]);
    EXPECT_FALSE(unknown.read.ok);
    EXPECT_NE(unknown.read.error.find("'9'"), std::string::npos) << unknown.read.error;
}

// Each damaged transaction: one clear line, the records before the damage kept.
TEST(Transaction, DamagedTransactions) {
    const std::string good = palmTransaction({rawPalm(1, 21, 16, 8), rawPalm(2, 23, 16, 8)});
    // The second palm is the last record, so its offset is the total size less its own length.
    // Several cases below overwrite bytes from here on and leave the first palm intact.
    const size_t secondPalm = good.size() - rawPalm(2, 23, 16, 8).size();
    std::string pastTheEnd = good;
    // Ten characters cover "15.001:" and three digits of the length. The size of the file stays
    // the same, so the declared 999 bytes reach past its end.
    pastTheEnd.replace(secondPalm, 10, "15.001:999");
    std::string listsMore = palmTransaction({rawPalm(1, 21, 16, 8)});
    // The Type-1 record is swapped by building the old one again from the same content list and
    // cutting off that many bytes. The list given to substr must equal the original one, or the
    // cut would land inside a record. The new list names a second palm that the file does not
    // hold.
    listsMore = typeOneRecord({{2, 0}, {15, 1}, {15, 2}}) +
                listsMore.substr(typeOneRecord({{2, 0}, {15, 1}}).size());
    // Record 3 is listed as Type-14 but is a Type-15 record. The table expects all four records,
    // so a wrong entry in the list is reported without ending the reading.
    std::string wrongType = typeOneRecord({{2, 0}, {14, 1}, {15, 2}}) +
                            good.substr(typeOneRecord({{2, 0}, {15, 1}, {15, 2}}).size());
    std::string inside = rawPalm(1, 21, 16, 8);
    // A record whose length takes in the start of the next one.
    const std::string swallowing = good.substr(0, secondPalm - inside.size()) +
                                   [&] {
                                       std::string r = inside;
                                       const std::string length = std::to_string(r.size());
                                       // The digits of the length start at position 7, after
                                       // "15.001:". The declared length grows by 9 while the pixel
                                       // data stays as it is, so the record seems to end behind
                                       // the next one's "15.001:" and two of its digits, where no
                                       // record can end.
                                       r.replace(7, length.size(), std::to_string(r.size() + 9));
                                       return r;
                                   }() +
                                   good.substr(secondPalm);
    const std::string typeOneInside =
        typeOneRecord({{2, 0}, {1, 0}, {15, 1}}) + good.substr(typeOneRecord({{2, 0}, {15, 1}, {15, 2}}).size());
    std::string zeroLength = good;
    // Eight characters, the separator and a "1" make ten, so the rest of the file keeps its place.
    // The literal is split because "\x1d1" would be read as a single hex escape.
    zeroLength.replace(secondPalm, 10, std::string("15.001:0") + "\x1d" "1");
    std::string hugeLength = good;
    // Only the seven characters of "15.001:" are replaced, so the nines come in front of the real
    // digits and the number grows too long to accept.
    hugeLength.replace(secondPalm, 7, "15.001:99999999999999");
    // 99999 x 99999 is 9999800001 pixels, more than 32 bits can hold, while the record carries
    // just 128 bytes. The size has to be refused before memory is set aside for it.
    const std::string hugeImage = palmTransaction(
        {rawPalm(1, 21, 16, 8),
         taggedRecord(15, palmRecordFields(2, 10, 23, 99999, 99999, "NONE", rawPixels(16, 8)))});
    // 17 x 8 needs 136 bytes and the picture has 16 x 8 = 128, one byte per row too few.
    const std::string rawShort = palmTransaction(
        {rawPalm(1, 21, 16, 8),
         taggedRecord(15, palmRecordFields(2, 10, 23, 17, 8, "NONE", rawPixels(16, 8)))});
    // A Type-2 record, then a binary Type-4 record as `slap` gives it.
    const auto withSlap = [](const std::string& slap) {
        // Whatever bytes are passed become record 3, after the Type-1 and Type-2 records. The
        // content list promises a Type-4 record there, which is how the reader knows to expect a
        // binary one.
        return typeOneRecord({{2, 0}, {4, 1}}) + taggedRecord(2, {{2, "00"}}) + slap;
    };
    const std::string slap = typeFourRecord(1, 0, 13, 12, 6, 0, rawPixels(12, 6));
    const auto withLength = [&slap](size_t length) {
        // The whole record has 90 bytes, 18 of header and 72 of pixels. It is cut to the given
        // length and that length is written over its first four bytes, high byte first, so 18
        // becomes 00 00 00 12. The length must be at least 4, as the loop writes r[0] to r[3].
        std::string r = slap.substr(0, std::min(length, slap.size()));
        for (int i = 0; i < 4; ++i) r[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
        return r;
    };
    // A Type-1 record whose content field (1.003) is as given.
    const auto withContent = [](const std::string& content) {
        return taggedRecord(1, {{2, "0400"}, {3, content}}) + taggedRecord(2, {{2, "00"}});
    };
    const auto withoutField = [](int number) {
        std::vector<WrittenField> fields = palmRecordFields(1, 10, 21, 16, 8, "NONE", rawPixels(16, 8));
        // The field is dropped before taggedRecord builds the record, so the length still fits and
        // the absent field is the one thing wrong with it.
        std::erase_if(fields, [number](const WrittenField& f) { return f.number == number; });
        return palmTransaction({taggedRecord(15, fields)});
    };

    struct Case {
        const char* what;
        std::string bytes;
        size_t recordsKept;  // records read before the damage, the Type-1 one included
        const char* line;    // part of the transaction's error, or of the last record's
    };
    // Damage to the framing, such as a length that cannot be used, leaves that record out and ends
    // the reading. Damage inside a record whose length is right keeps the record with an error of
    // its own. So the Type-4 record declaring 4 bytes gives 2 kept records, and the one declaring
    // 10 gives 3.
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() - 40), 3,
         "record 4 (Type-15) claims"},
        {"cut inside the Type-1 record", good.substr(0, 40), 0, "the Type-1 record claims"},
        {"a length past the end", pastTheEnd, 3, "claims 999 bytes; only"},
        {"the content field lists more records", listsMore, 3,
         "the file ends after record 3; the content field 1.003 lists 4"},
        {"the content field lists another type", wrongType, 4,
         "lists a Type-14 record here, the file holds a Type-15 record"},
        {"a record inside a record", swallowing, 2, "does not end where its length"},
        {"a Type-1 record inside the transaction", typeOneInside, 1,
         "lists a Type-1 record inside the transaction"},
        {"a huge declared length", hugeLength, 3, "length field 15.001 is too long"},
        {"a length shorter than its own field", zeroLength, 3, "says 0 bytes, fewer than the field"},
        {"a huge declared image", hugeImage, 4, "image too large (99999 x 99999"},
        {"an uncompressed image short of its size", rawShort, 4, "needs 136 bytes; the record holds 128"},
        {"a binary record cut in its length", withSlap(slap.substr(0, 2)), 2,
         "record 3 (Type-4) is cut short in its length"},
        {"a binary record too short for its IDC", withSlap(withLength(4)), 2,
         "record 3 (Type-4) declares a length of 4 bytes"},
        {"a binary record past the end", withSlap(slap.substr(0, 50)), 2,
         "record 3 (Type-4) claims 90 bytes; only 50 are left in the file"},
        {"a binary image record shorter than its header", withSlap(withLength(10)), 3,
         "binary image record shorter than its 18-byte header"},
        {"a binary image record of its header alone", withSlap(withLength(18)), 3, "no image data"},
        {"an unreadable content field", withContent("1"), 1,
         "the content field 1.003 is unreadable (entry 1)"},
        {"a content field not starting with the Type-1 record", withContent("2\x1f" "1"), 1,
         "the content field 1.003 does not start with the Type-1 record"},
        {"a palm without its compression code", withoutField(11), 3, "no compression field (15.011)"},
        {"a palm without its image", withoutField(999), 3, "no image data (field 15.999)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Transaction transaction = parse(c.bytes);
        // Every line the tool would print for it.
        std::vector<std::string> lines;
        if (!transaction.error.empty()) lines.push_back(transaction.error);
        for (const Record& record : transaction.records) {
            if (!record.error.empty()) {
                // A record that already has an error is not decoded as well, since the same damage
                // would then be counted twice.
                lines.push_back(record.error);
            } else if (record.image) {
                const RecordImage image = decodeRecordImage(record);
                if (!image.read.ok) lines.push_back(image.read.error);
            }
        }
        // One fault must give exactly one line. This is an ASSERT because lines[0] is read next
        // and must exist.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find('\n'), std::string::npos) << lines[0];
        EXPECT_EQ(transaction.records.size(), c.recordsKept);
        // The palms before the damage still read.
        if (c.recordsKept >= 3 && transaction.records[2].error.empty()) {
            // records[2] is the first palm, or the Type-4 record in the binary cases, where it is
            // the damaged one and the condition above skips it.
            EXPECT_TRUE(decodeRecordImage(transaction.records[2]).read.ok);
        }
    }
}

// The reader never reads outside the bytes: every cut of a sample.
TEST(Transaction, EveryCutOfASmallTransaction) {
    const std::string good = palmTransaction({rawPalm(1, 21, 6, 4), rawPalm(2, 28, 6, 4)});
    for (size_t size = 0; size < good.size(); ++size) {
        // Each cut is a string of its own, so a read past its end leaves that string and does not
        // land unnoticed on the remaining bytes of the full transaction.
        const std::string cut = good.substr(0, size);
        const Transaction transaction = parse(cut);
        // The full size is left out of the loop, so every cut lacks at least one byte. It may keep
        // some records or give an error, but it must not look like a complete transaction of four
        // records.
        EXPECT_FALSE(transaction.error.empty() && transaction.records.size() == 4) << size;
        for (const Record& record : transaction.records) {
            // The result does not matter, only that decoding a record from a cut transaction stays
            // within its bytes.
            if (record.image) (void)decodeRecordImage(record);
        }
    }
}

// The records of the samples decode to the reference decoders' pixels
// (manifest.json: the record counted from 0 for the Type-1 record, the
// SHA-256 of the 8-bit pixels row by row), in a build with their decoders.
TEST(Transaction, SampleRecordsDecodeToTheReferencePixels) {
    const test::JsonValue manifest = test::readJsonFile(kSamples + "manifest.json");
    size_t decoded = 0;
    std::vector<std::string> missing;
    for (const test::JsonValue& entry : manifest.items) {
        // Entries whose record is null name no record to decode, so there is nothing to compare.
        if (entry["record"].kind == test::JsonValue::Kind::Null) continue;
        // Takes what follows the first slash, since kSamples already holds the directory. A name
        // without a slash stays whole: find gives npos, and npos + 1 wraps round to 0.
        const std::string name = entry["file"].text.substr(entry["file"].text.find('/') + 1);
        const size_t place = static_cast<size_t>(entry["record"].asInt());
        SCOPED_TRACE(name + " record " + std::to_string(place + 1));
        const std::string bytes = fileBytes(kSamples + name);
        const Transaction transaction = parse(bytes);
        ASSERT_TRUE(transaction.ok);
        ASSERT_LT(place, transaction.records.size());
        const Record& record = transaction.records[place];
        EXPECT_EQ(record.index, static_cast<int>(place) + 1);
        int width = 0, height = 0;
        // The size comes from the image's header, so it is checked even when this build cannot
        // decode the codec. It also serves below as the size the decoded image must have.
        ASSERT_TRUE(recordImageSize(record, width, height));
        EXPECT_EQ(width, entry["width"].asInt());
        EXPECT_EQ(height, entry["height"].asInt());
        const RecordImage image = decodeRecordImage(record);
        if (!image.read.ok) {
            // A decoder this build lacks is named; any other failure is a fault.
            const bool absent = image.read.error.find("not read by this build") != std::string::npos ||
                                image.read.error.find("unsupported image format") != std::string::npos ||
                                image.read.error.find("not supported by this build") != std::string::npos;
            EXPECT_TRUE(absent) << image.read.error;
            missing.push_back(entry["codec"].text);
            continue;
        }
        ++decoded;
        EXPECT_EQ(image.read.image.width, width);
        EXPECT_EQ(image.read.image.height, height);
        EXPECT_EQ(test::sha256Hex(image.read.image.pixels.data(), image.read.image.pixels.size()),
                  entry["pixels_sha256"].text);
    }
    // With no decoder at all the loop has compared no pixels, so the test reports itself as
    // skipped rather than passed. One decoded record is enough to count as a run.
    if (decoded == 0) GTEST_SKIP() << "no decoder of the samples' records in this build";
}

TEST(Transaction, PositionsGiveTheHand) {
    struct Case {
        int type, position;
        char hand;
        bool palmByDefault;
    };
    // A hand of 0 means that the position names none. The two results are independent: in a
    // Type-15 record 20 gives no hand and is still a default palm, while 22 gives 'R' and is not
    // one. The type matters too, as 21 is a right palm in a Type-15 record and no hand in a
    // Type-14 record.
    const std::vector<Case> cases = {
        {15, 20, 0, true},     {15, 21, 'R', true},   {15, 23, 'L', true},  {15, 26, 'R', true},
        {15, 28, 'L', true},   {15, 83, 'R', true},   {15, 84, 'L', true},  {15, 22, 'R', false},
        {15, 24, 'L', false},  {15, 27, 'L', false},  {15, 25, 'R', false}, {15, -1, 0, false},
        {14, 13, 'R', false},  {14, 14, 'L', false},  {14, 15, 0, false},   {13, 2, 'R', false},
        {13, 7, 'L', false},   {4, 0, 0, false},      {4, 11, 'R', false},  {14, 21, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.position));
        EXPECT_EQ(handOfPosition(c.type, c.position), c.hand);
        // Only the type and the position are filled in, so the choice of a default palm must rest
        // on these two and not on image data or size.
        Record record;
        record.type = c.type;
        record.position = c.position;
        EXPECT_EQ(isDefaultPalmRecord(record), c.palmByDefault);
    }
}

}  // namespace
}  // namespace talvik::io::an2k
