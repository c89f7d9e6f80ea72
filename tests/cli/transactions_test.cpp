// ANSI/NIST-ITL transactions through the tool: one result per record, the
// records chosen and skipped, the hand a record's position declares, the
// same answer as the same pixels in a PNG, damaged transactions, and
// synth --an2k with evaluate end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "imageio/an2k/transaction.h"
#include "imageio/an2k/transaction_writer.h"
#include "imageio/codec_table.h"
#include "imageio/record_image.h"

namespace talvik::cli_test {
namespace {

using test::JsonValue;
namespace an2k = io::an2k;

// The string serves as a plain byte buffer. It is built from iterators and not from a C string, so
// pixels of value 0 do not end it early.
std::string pixelsOf(const io::GreyImage& image) {
    return std::string(image.pixels.begin(), image.pixels.end());
}

// Builds small transactions in memory, so that a test knows the number of each record: the Type-1
// record is 1, the Type-2 record is 2 and the first palm is 3. The expected record indexes and
// output names below rest on this.
class Transactions : public CliTest {
protected:
    // A Type-15 record of the image, uncompressed unless the bytes are given.
    static std::string palm(int idc, int position, const io::GreyImage& image,
                            const std::string& code = "NONE", const std::string& bytes = "") {
        // The code and the bytes are set separately, so a test can label JPEG bytes as WSQ20.
        // Empty bytes mean the raw pixels. The fixed 10 is the impression, which comes back as
        // record_impression in the CSV row checked further down.
        return an2k::taggedRecord(15, an2k::palmRecordFields(idc, 10, position, image.width,
                                                             image.height, code,
                                                             bytes.empty() ? pixelsOf(image) : bytes));
    }

    // A Type-1 and a Type-2 record, then the Type-15 records given.
    void writeTransaction(const std::string& name, const std::vector<std::string>& palms) const {
        // The Type-1 record lists what follows it as pairs of type and IDC. Three palms give
        // {2,0}, {15,1}, {15,2}, {15,3}, so the callers number their palms from 1 in the same
        // order to agree with this list.
        std::vector<std::pair<int, int>> content{{2, 0}};
        for (size_t i = 0; i < palms.size(); ++i) content.emplace_back(15, static_cast<int>(i + 1));
        // The Type-1 record has to come first, and the rest follows in the order that the content
        // list gives.
        std::string bytes = an2k::typeOneRecord(content) + an2k::taggedRecord(2, {{2, "00"}});
        for (const std::string& record : palms) bytes += record;
        writeBytes(name, bytes);
    }
};

// What a segmentation answers, without what names the input.
std::string answer(const JsonValue& report) {
    std::string out;
    for (const char* key : {"status", "width", "height", "inverted", "hand", "fingersHand",
                            "handCode", "corners", "quality", "fingers"}) {
        // A missing member is written as "-", so a report that lacks a key never compares equal to
        // one that has a value for it.
        out += std::string(key) + "=" + (report.has(key) ? withoutTime(report[key]) : "-") + ";";
    }
    // Only the size of the cut-out is taken. Its file name depends on the input's name, which
    // differs between a record and a PNG of the same pixels.
    if (report["palm"].kind == JsonValue::Kind::Object) {
        out += "palm=" + withoutTime(report["palm"]["width"]) + "x" +
               withoutTime(report["palm"]["height"]);
    }
    return out;
}

TEST_F(Transactions, ARecordAnswersAsThePngOfItsPixelsWithTheSameDeclaredHand) {
    const io::GreyImage left = hand(5, true);
    writePng("left.png", left);
    const std::string png = readBytes("left.png");
    // All three records hold the same pixels and differ in position and storage. The third carries
    // the bytes of the PNG file itself, so its answer also shows that the compression changes
    // nothing.
    writeTransaction("hands.an2", {palm(1, 23, left), palm(2, 20, left), palm(3, 28, left, "PNG", png)});

    const RunResult records = run({"segment", "hands.an2", "--no-palm"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    // The two references come from the PNG, one told the hand and one not. Each record has to
    // match the reference that fits what its position declares.
    const RunResult declared = run({"segment", "left.png", "--no-palm", "--hand", "left"});
    const RunResult undeclared = run({"segment", "left.png", "--no-palm"});
    ASSERT_EQ(declared.exitCode, 0) << declared.err;
    const std::vector<JsonValue> reports = records.reports();
    ASSERT_EQ(reports.size(), 3u);
    const std::string withHand = answer(declared.reports().at(0));
    const std::string withoutHand = answer(undeclared.reports().at(0));
    EXPECT_EQ(answer(reports[0]), withHand);
    // handSource tells who settled the hand: "record" for the position, "image" for the fingers
    // and, further down, "option" for --hand.
    EXPECT_EQ(reports[0]["handSource"].text, "record");
    // Position 20 is an unknown palm: no hand declared.
    EXPECT_EQ(answer(reports[1]), withoutHand);
    EXPECT_EQ(reports[1]["handSource"].text, "image");
    EXPECT_EQ(answer(reports[2]), withHand);
    EXPECT_EQ(reports[2]["record"]["compression"].text, "PNG");

    // --hand auto: the fingers decide for every record.
    const RunResult automatic = run({"segment", "hands.an2", "--no-palm", "--hand", "auto"});
    for (const JsonValue& report : automatic.reports()) {
        EXPECT_EQ(answer(report), withoutHand);
        EXPECT_EQ(report["handSource"].text, "image");
    }
    // A given hand wins over the position.
    const RunResult given = run({"segment", "hands.an2", "--no-palm", "--hand", "right"});
    // The pixels show a left hand, so declaring the right one contradicts both the image and the
    // positions. The option still has to win for the records exactly as it does for the PNG.
    const RunResult pngRight = run({"segment", "left.png", "--no-palm", "--hand", "right"});
    for (const JsonValue& report : given.reports()) {
        EXPECT_EQ(answer(report), answer(pngRight.reports().at(0)));
        EXPECT_EQ(report["handSource"].text, "option");
    }
}

// The public samples: every record this build decodes answers as a PNG of
// its pixels, with the hand its position gives declared.
TEST_F(Transactions, SampleRecordsAnswerAsPngsOfTheirPixels) {
    // Counts the records that were really compared, because the loops below would also pass if no
    // record could be decoded.
    size_t compared = 0;
    for (const char* name : {"valid1.16.an2", "valid1.8.an2", "type4-slaps.an2k", "type9-15.an2k"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(TALVIK_TEST_DATA_DIR) + "/an2k/" + name;
        const std::vector<uint8_t> bytes = [&] {
            std::string text = readBytes(file);
            return std::vector<uint8_t>(text.begin(), text.end());
        }();
        // The file is parsed here as well as by the tool. This parse says which records hold an
        // image and what the tool should have answered for each of them.
        const an2k::Transaction transaction = an2k::parseTransaction(bytes.data(), bytes.size());
        ASSERT_TRUE(transaction.ok);
        // With "all", no record is left out by its position, so there is one report for each
        // record with an image. The exit code is not checked, since an unreadable record makes it
        // 1.
        const RunResult records = run({"segment", file, "--records", "all", "--no-palm", "-q"});
        std::vector<JsonValue> reports = records.reports();
        // Walks the reports in step with the image records. A record without an image has no
        // report, so it must not move this forward.
        size_t next = 0;
        for (const an2k::Record& record : transaction.records) {
            if (!record.image) continue;
            // Ends the test before the index below could run past the reports.
            ASSERT_LT(next, reports.size());
            const JsonValue& report = reports[next++];
            EXPECT_EQ(report["record"]["index"].asInt(), record.index);
            const an2k::RecordImage image = an2k::decodeRecordImage(record);
            if (!image.read.ok) {
                // A record that this build cannot decode still has its report, which was already
                // taken above, so the next record stays lined up with its own.
                EXPECT_EQ(report["status"].text, "unreadable");
                continue;
            }
            // Samples can share a record number and so write the same name again. That does no
            // harm, because the run below reads each PNG before the next one is written.
            const std::string png = std::string("r") + std::to_string(record.index) + ".png";
            writePng(png, image.read.image);
            std::vector<std::string> arguments = {"segment", png, "--no-palm"};
            // 0 means that the position declares neither hand. The PNG is then run without --hand,
            // so the fingers decide on both sides of the comparison.
            const char hand = an2k::handOfPosition(record.type, record.position);
            if (hand != 0) {
                arguments.push_back("--hand");
                arguments.push_back(hand == 'L' ? "left" : "right");
            }
            const RunResult single = run(arguments);
            ASSERT_EQ(single.reports().size(), 1u);
            EXPECT_EQ(answer(report), answer(single.reports()[0])) << "record " << record.index;
            ++compared;
        }
        // Catches reports left over, which the check inside the loop cannot see.
        EXPECT_EQ(next, reports.size());
    }
    EXPECT_GE(compared, 2u) << "the JPEG records at least";
}

TEST_F(Transactions, OneResultPerRecordNamedByRecordAndPosition) {
    const io::GreyImage right = hand(2, false);
    writeJpeg("right.jpg", right, 95);
    const std::string jpeg = readBytes("right.jpg");
    // The palms become records 3 to 6. Record 4 is readable but its position 24 is not chosen by
    // default, record 5 claims WSQ20 while holding JPEG bytes, and record 6 holds the same bytes
    // under a code that fits.
    writeTransaction("case.an2", {palm(1, 21, right), palm(2, 24, right),
                                  palm(3, 23, right, "WSQ20", jpeg), palm(4, 26, right, "JPEGB", jpeg)});
    const RunResult result = run({"segment", "case.an2", "-o", "out", "--csv", "out/table.csv"});
    // One unreadable record is enough for exit code 1, even though the other two are segmented and
    // their files written.
    EXPECT_EQ(result.exitCode, 1) << "one record is unreadable";
    const std::vector<JsonValue> reports = result.reports();
    ASSERT_EQ(reports.size(), 3u);
    // Record 4 is absent here: a record that was not chosen gets a line on stderr but no report.
    const std::vector<std::pair<int, const char*>> expected = {
        {3, "segmented"}, {5, "unreadable"}, {6, "segmented"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i]["record"]["index"].asInt(), expected[i].first);
        EXPECT_EQ(reports[i]["record"]["type"].asInt(), 15);
        EXPECT_EQ(reports[i]["status"].text, expected[i].second);
    }
    EXPECT_EQ(reports[0]["ppi"].number, 500);
    // The name joins the stem of the input, the record number and the position. The record number
    // keeps palms of one transaction apart even if they share a position.
    EXPECT_EQ(reports[0]["palm"]["file"].text, "out/case-r3-p21-palm.png");
    EXPECT_TRUE(std::filesystem::exists(path("out/case-r3-p21-palm.png")));
    EXPECT_TRUE(std::filesystem::exists(path("out/case-r6-p26-palm.png")));
    EXPECT_TRUE(contains(result.err, "4 (Type-15, position 24): not chosen")) << result.err;
    EXPECT_TRUE(contains(result.err, "talvik: case.an2 record 5: the compression code says WSQ20 "
                                     "and the image field holds a JPEG image"))
        << result.err;
    // The record that was not chosen is outside the total: 3 is 2 segmented plus 1 unreadable,
    // although the file has four palms.
    EXPECT_TRUE(contains(result.err, "3 records: 2 segmented, 0 no hand found, 0 failed, 1 unreadable"))
        << result.err;
    const std::string table = readBytes("out/table.csv");
    EXPECT_TRUE(contains(table, "ppi,ppi_x,ppi_y,hand_source,record_index,record_type,record_position,"
                                "record_impression,record_compression,record_idc\r\n"))
        << table;
    // Read against the header above, ppi is 500, ppi_x and ppi_y are empty, the hand source is
    // "record", and then come index 3, type 15, position 21, impression 10, code NONE and IDC 1.
    EXPECT_TRUE(contains(table, ",500,,,record,3,15,21,10,NONE,1\r\n")) << table;

    // Records chosen by number, type or position.
    const struct {
        // A list selects the union of its parts, and the reports keep the order of the file.
        // "palms,4" names record 4 last, yet it is reported between 3 and 5. Naming record 4 also
        // brings back what the default leaves out.
        const char* records;
        std::vector<int> indexes;
    } choices[] = {{"4", {4}}, {"p24,p26", {4, 6}}, {"t15", {3, 4, 5, 6}}, {"palms,4", {3, 4, 5, 6}}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.records);
        const RunResult chosen = run({"segment", "case.an2", "--no-palm", "--records", choice.records});
        std::vector<int> indexes;
        for (const JsonValue& report : chosen.reports()) indexes.push_back(report["record"]["index"].asInt());
        EXPECT_EQ(indexes, choice.indexes);
    }
    // A selection that cannot be understood is a usage error with exit code 2. One that is valid
    // but matches nothing, as t14 does here, ends with 1.
    const RunResult bad = run({"segment", "case.an2", "--records", "x3"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(contains(bad.err, "--records takes")) << bad.err;
    const RunResult none = run({"segment", "case.an2", "--records", "t14"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(contains(none.err, "no image or record to segment")) << none.err;
}

TEST_F(Transactions, ADamagedTransactionGivesOneLineAndTheRecordsBeforeIt) {
    const io::GreyImage right = hand(2, false);
    writeTransaction("whole.an2", {palm(1, 21, right), palm(2, 21, right)});
    const std::string whole = readBytes("whole.an2");
    // The cut has to fall inside the last record. Its uncompressed pixels fill the end of the
    // file, so the missing 1000 bytes leave its stated length larger than what remains.
    writeBytes("cut.an2", whole.substr(0, whole.size() - 1000));
    const RunResult result = run({"segment", "cut.an2", "--no-palm"});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<JsonValue> reports = result.reports();
    // One report is for record 3, which is whole, and one is for the damage. Record 4 gets no
    // second report of its own.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["status"].text, "segmented");
    EXPECT_EQ(reports[1]["status"].text, "unreadable");
    EXPECT_TRUE(contains(reports[1]["error"].text, "record 4 (Type-15) claims")) << reports[1]["error"].text;
    EXPECT_TRUE(contains(result.err, "talvik: cut.an2: record 4 (Type-15) claims")) << result.err;
    // The damage counts as an input, so the total is 2 with 1 segmented.
    EXPECT_TRUE(contains(result.err, "2 inputs: 1 segmented")) << result.err;
}

TEST_F(Transactions, InfoListsTheRecordsAndConvertWritesOne) {
    const std::string sample = std::string(TALVIK_TEST_DATA_DIR) + "/an2k/valid1.16.an2";
    const RunResult table = run({"info", sample});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_TRUE(contains(table.out, "valid1.16.an2: ANSI/NIST-ITL transaction, version 0201, 10 records"))
        << table.out;
    // The row is matched with its spacing, so a change to a column's width or order fails here
    // too.
    EXPECT_TRUE(contains(table.out, "       7    15    5       20         29    1600x976       500  JPEGB\n"))
        << table.out;
    // A repeated field is only a warning: the exit code checked above is still 0.
    EXPECT_TRUE(contains(table.out, "warning: record 6: field 14.999 written 4 times")) << table.out;
    const RunResult json = run({"info", "--json", sample});
    const std::vector<JsonValue> listed = json.reports();
    // The whole transaction is one report with its records nested inside, unlike segment, which
    // gives one report per record.
    ASSERT_EQ(listed.size(), 1u) << json.out;
    ASSERT_EQ(listed[0]["records"].size(), 10u);
    // The list counts from 0 and the records from 1, so entry 6 is record 7, the one in the table
    // row above.
    EXPECT_EQ(listed[0]["records"][6]["position"].asInt(), 20);
    EXPECT_EQ(listed[0]["records"][6]["ppi"].number, 500);
    // Entry 1 is record 2, which has no image. Asking convert for the same record fails further
    // down.
    EXPECT_EQ(listed[0]["records"][1]["image"].boolean, false);
    // The exact bytes are given only when the name cannot be written as UTF-8, which the next case
    // shows.
    EXPECT_FALSE(listed[0].has("fileBytes"));
    // A name that is not UTF-8 keeps its exact bytes, as an image's does.
    std::filesystem::copy_file(sample, path("v\xff.an2"));
    const std::vector<JsonValue> odd = run({"info", "--json", "v\xff.an2"}).reports();
    ASSERT_EQ(odd.size(), 1u);
    // The bytes in hexadecimal: 76 is "v", ff is the byte that is not valid UTF-8, and 2e616e32 is
    // ".an2".
    EXPECT_EQ(odd[0]["fileBytes"].text, "76ff2e616e32");

    const std::string whole = readBytes(sample);
    writeBytes("cut.an2", whole.substr(0, whole.size() / 2));
    const RunResult damaged = run({"info", "cut.an2"});
    // The damage is part of what info prints on stdout, and it still turns the exit code into 1.
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(contains(damaged.out, "damaged: record 7 (Type-15) claims")) << damaged.out;

    const RunResult one = run({"convert", sample, "--record", "7", "-o", "palm.png"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // Reads the PNG back through the library, to check that the size and the resolution of the
    // record survive the conversion.
    const io::ReadResult written = io::readImage(path("palm.png").string());
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.image.width, 1600);
    EXPECT_EQ(written.image.height, 976);
    EXPECT_EQ(written.resolution.x, 500);
    const RunResult notImage = run({"convert", sample, "--record", "2", "-o", "two.png"});
    EXPECT_EQ(notImage.exitCode, 1);
    EXPECT_TRUE(contains(notImage.err, "no image record 2")) << notImage.err;
    // Without --record, and with a name that has no image extension, the output is a folder. Each
    // file is named by record and position, and record 5 has position 0.
    const RunResult folder = run({"convert", sample, "-o", "all"});
    EXPECT_TRUE(std::filesystem::exists(path("all/valid1.16-r5-p0.png")));
    EXPECT_TRUE(std::filesystem::exists(path("all/valid1.16-r7-p20.png")));
}

TEST_F(Transactions, SynthTransactionsAreSegmentedAndEvaluatedEndToEnd) {
    const RunResult synth = run({"synth", "--an2k", "--left", "--size", "600x750", "-o", "set/hand.an2"});
    ASSERT_EQ(synth.exitCode, 0) << synth.err;
    // Every compression the build writes: lossless JPEG 2000 where it writes JP2.
    std::vector<std::string> codes = {"NONE", "PNG", "JPEGB"};
    // The codec may be missing from the build or only be able to read, so the expected list grows
    // only when it can write.
    const io::Codec* jp2 = io::codecForKey("jp2");
    if (jp2 != nullptr && jp2->writable()) codes.push_back("JP2L");
    for (size_t i = 0; i < codes.size(); ++i) {
        // The records are numbered from 3 after the Type-1 and Type-2 records, so codes[0] belongs
        // to r3. Every image record has a truth file of its own, which evaluate needs below.
        EXPECT_TRUE(std::filesystem::exists(path("set/hand-r" + std::to_string(i + 3) + ".truth.json")));
    }
    // Found by its content in a folder, as images are.
    const RunResult segmented = run({"segment", "set", "--no-palm"});
    ASSERT_EQ(segmented.exitCode, 0) << segmented.err;
    const std::vector<JsonValue> reports = segmented.reports();
    // Must hold before the loop, which indexes codes by the position of the report.
    ASSERT_EQ(reports.size(), codes.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        EXPECT_EQ(reports[i]["record"]["compression"].text, codes[i]);
        EXPECT_EQ(reports[i]["record"]["position"].asInt(), 23);
        EXPECT_EQ(reports[i]["hand"].text, "left");
        EXPECT_EQ(reports[i]["ppi"].number, 500);
        // The lossless records hold the same pixels as the uncompressed one.
        if (codes[i] != "JPEGB") {
            // JPEGB is left out because it is lossy: its decoded pixels may differ from the
            // original ones, and so may the measured answer.
            EXPECT_EQ(answer(reports[i]), answer(reports[0]));
        }
    }

    const RunResult evaluated = run({"evaluate", "set", "--json"});
    ASSERT_EQ(evaluated.exitCode, 0) << evaluated.err;
    // evaluate prints one JSON document for the whole set, so it is parsed as one and not read as
    // a list of reports.
    const JsonValue report = test::parseJson(evaluated.out);
    EXPECT_EQ(report["overall"]["images"].asInt(), static_cast<int>(codes.size()));
    ASSERT_EQ(report["results"].size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        const JsonValue& r = report["results"][i];
        // The results keep the order of the records, so result 0 is record 3.
        EXPECT_EQ(r["record"]["index"].asInt(), static_cast<int>(i) + 3);
        EXPECT_EQ(r["answer"].text, "left");
        EXPECT_FALSE(r["wrong"].boolean);
    }
}

// The records' images are encoded through files of their own: a file of
// the user's beside the transaction is neither replaced nor removed, and
// nothing is left behind.
TEST_F(Transactions, SynthTransactionLeavesTheFilesBesideItAlone) {
    std::filesystem::create_directories(path("set"));
    // These are names that a temporary file beside the output might easily take. Their contents
    // show whether synth wrote over them.
    writeBytes("set/hand.an2.record.png", "mine");
    writeBytes("set/hand.an2.record.jpg", "mine too");
    // --no-truth leaves the transaction as the only new file to expect in the folder.
    const RunResult synth = run({"synth", "--an2k", "--size", "300x375", "--no-truth", "-o", "set/hand.an2"});
    ASSERT_EQ(synth.exitCode, 0) << synth.err;
    EXPECT_EQ(readBytes("set/hand.an2.record.png"), "mine");
    EXPECT_EQ(readBytes("set/hand.an2.record.jpg"), "mine too");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("set"))) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives the entries in no set order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hand.an2", "hand.an2.record.jpg", "hand.an2.record.png"}));
}

}  // namespace
}  // namespace talvik::cli_test
