/*
 * Turns a transaction file into the work items of a run, then decodes one item at a time.
 * planTransaction checks the file's first bytes, parses it and lets isChosen sort the records into
 * items and a text on the skipped ones. readRecord later reads and parses the same file again, so
 * the path and the record index are all it needs from the plan. Failures to read the file come
 * back as text in the returned structs.
 */
#include "batch/record_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "imageio/record_image.h"
#include "imageio/safe_open.h"

namespace talvik::cli {

namespace {

namespace an2k = io::an2k;

bool startsLikeTransaction(const std::string& path) {
    io::FileDescriptor file;
    uint64_t size = 0;
    std::string error;
    if (!io::openRegularFile(path, file, size, error)) return false;
    // Sixteen bytes decide, as for the images.
    uint8_t head[16];
    size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is
    // full, the file ends or an error other than an interruption occurs. A shorter file is judged
    // by the bytes it has.
    while (got < sizeof head) {
        const ssize_t n = ::read(file.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return an2k::looksLikeTransaction(head, got);
}

bool parseNumber(const std::string& text, int low, int high, int& value) {
    // Six digits at most keep the sum at or below 999999, so it cannot overflow an int. Leading
    // zeros count as digits, and a sign or a space is refused.
    if (text.empty() || text.size() > 6) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < low || number > high) return false;
    value = number;
    return true;
}

std::string describe(const an2k::Record& record) {
    std::string text = std::to_string(record.index) + " (Type-" + std::to_string(record.type);
    if (record.image && record.position >= 0) text += ", position " + std::to_string(record.position);
    return text + ")";
}

}  // namespace

std::optional<RecordChoice> parseRecordChoice(const std::string& text) {
    RecordChoice choice;
    // A list replaces the default: "t15" alone does not bring the palms in as well.
    choice.palms = false;
    size_t start = 0;
    // The <= gives an empty item after a trailing comma its own round: for "3," start becomes 2,
    // the text's size, and the empty item makes the whole list invalid. An empty text fails the
    // same way.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        int value = 0;
        if (item == "palms") {
            choice.palms = true;
        } else if (item == "all") {
            choice.all = true;
        } else if (item.size() > 1 && item[0] == 't' && parseNumber(item.substr(1), 1, 99, value)) {
            choice.types.push_back(value);
        } else if (item.size() > 1 && item[0] == 'p' && parseNumber(item.substr(1), 0, 255, value)) {
            choice.positions.push_back(value);
        } else if (parseNumber(item, 2, 999999, value)) {
            choice.indexes.push_back(value);
        } else {
            return std::nullopt;
        }
        start = end + 1;
    }
    return choice;
}

bool isChosen(const RecordChoice& choice, const an2k::Record& record) {
    const auto has = [](const std::vector<int>& list, int value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // An index names one record outright, so it is tested before the image check and also picks a
    // record without a print image.
    if (has(choice.indexes, record.index)) return true;
    if (!record.image) return false;
    // The conditions add up: "palms,t13" takes the default palms and every Type-13 image record.
    return choice.all || (choice.palms && an2k::isDefaultPalmRecord(record)) ||
           has(choice.types, record.type) || has(choice.positions, record.position);
}

TransactionPlan planTransaction(const std::string& path, const RecordChoice& choice) {
    TransactionPlan plan;
    if (!startsLikeTransaction(path)) return plan;
    // Set before the full read, so that a read failure is reported as a damaged transaction and
    // not as some other file.
    plan.transaction = true;
    std::vector<uint8_t> data;
    std::string error;
    if (!io::readFileBytes(path, data, error)) {
        plan.damage = error;
        return plan;
    }
    plan.fileBytes = data.size();
    const an2k::Transaction transaction = an2k::parseTransaction(data.data(), data.size());
    // An error does not end the listing: the records parsed before the damage are still planned.
    plan.damage = transaction.error;
    std::string notChosen;
    std::string notImages;
    for (const an2k::Record& record : transaction.records) {
        if (record.index == 1) continue;
        if (!isChosen(choice, record)) {
            // The reason depends on the record: one with an image was left out by the choice, one
            // without had nothing to segment.
            std::string& list = record.image ? notChosen : notImages;
            list += (list.empty() ? "" : ", ") + describe(record);
            continue;
        }
        RecordItem item;
        item.index = record.index;
        item.position = record.position;
        if (!an2k::recordImageSize(record, item.width, item.height)) {
            item.width = record.width;
            item.height = record.height;
        }
        plan.records.push_back(item);
    }
    if (!notChosen.empty()) plan.skipped = "skipped records " + notChosen + ": not chosen";
    if (!notImages.empty()) {
        if (!plan.skipped.empty()) plan.skipped += "; ";
        plan.skipped += "skipped records " + notImages + ": no print image";
    }
    return plan;
}

RecordFields recordFields(const an2k::Record& record) {
    RecordFields fields;
    fields.index = record.index;
    fields.type = record.type;
    fields.position = record.position;
    fields.impression = record.impression;
    fields.compression = record.compressionCode;
    fields.idc = record.idc;
    return fields;
}

RecordRead readRecord(const std::string& path, int index, const io::ReadLimits& limits) {
    RecordRead out;
    out.fields.index = index;
    std::vector<uint8_t> data;
    if (!io::readFileBytes(path, data, out.read.error)) return out;
    try {
        const an2k::Transaction transaction = an2k::parseTransaction(data.data(), data.size());
        // Indexes count from 1, so record 3 is element 2. When the walk broke off before the
        // record asked for, its error explains the absence better than "no record".
        if (index < 1 || static_cast<size_t>(index) > transaction.records.size()) {
            out.read.error = transaction.error.empty()
                                 ? "no record " + std::to_string(index) + " in the transaction"
                                 : transaction.error;
            return out;
        }
        const an2k::Record& record = transaction.records[static_cast<size_t>(index) - 1];
        out.fields = recordFields(record);
        out.hand = an2k::handOfPosition(record.type, record.position);
        out.warnings = record.warnings;
        an2k::RecordImage image = an2k::decodeRecordImage(record, limits);
        out.warnings.insert(out.warnings.end(), image.warnings.begin(), image.warnings.end());
        out.ppiX = image.ppiX;
        out.ppiY = image.ppiY;
        out.read = std::move(image.read);
    } catch (const std::bad_alloc&) {
        out.read = io::ReadResult{};
        out.read.error = "out of memory";
    }
    return out;
}


std::string recordStemSuffix(int index, int position) {
    std::string suffix = "-r" + std::to_string(index);
    // Position 0 is a real position and gives "-r3-p0"; only a negative one is left out.
    if (position >= 0) suffix += "-p" + std::to_string(position);
    return suffix;
}

}  // namespace talvik::cli
