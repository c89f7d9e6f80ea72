// The image records of a transaction as the items of a segment run: which
// records are segmented (the palms by default, or those --records names),
// which are skipped and why, and the reading of one record's image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageio/an2k/transaction.h"
#include "imageio/image_io.h"
#include "output/image_report.h"

namespace talvik::cli {

// What --records asks for: a comma-separated list of record indexes (the
// Type-1 record being 1), tT (every image record of Type T), pP (every
// image record of position P), "palms" (the default) and "all" (every
// image record).
struct RecordChoice {
    bool palms = true;
    bool all = false;
    std::vector<int> indexes;
    std::vector<int> types;
    std::vector<int> positions;
};

// Nothing for a list that is not of that form.
std::optional<RecordChoice> parseRecordChoice(const std::string& text);

bool isChosen(const RecordChoice& choice, const io::an2k::Record& record);

// One record to segment, and what the listing of the transaction found.
struct RecordItem {
    int index = 0;
    int position = -1;
    int width = 0;   // the image's own size when its header gives it,
    int height = 0;  // otherwise the fields'
};

struct TransactionPlan {
    bool transaction = false;  // the file is a transaction
    std::vector<RecordItem> records;
    // The walk's damage, one line, when the walk stopped early.
    std::string damage;
    // "skipped records 2 (Type-2), 5 (Type-15, position 24): not chosen" and
    // the like, one line; empty when nothing was skipped.
    std::string skipped;
    uint64_t fileBytes = 0;
};

// Reads the file when it starts like a transaction and lists its records;
// transaction = false for every other file (and for one that cannot be
// opened: the reader says why later).
TransactionPlan planTransaction(const std::string& path, const RecordChoice& choice);

// The record's part of the report.
RecordFields recordFields(const io::an2k::Record& record);

struct RecordRead {
    io::ReadResult read;
    RecordFields fields;
    char hand = 0;  // the hand the position gives: 'L', 'R' or 0
    double ppiX = 0;
    double ppiY = 0;
    std::vector<std::string> warnings;
};

// Reads the file again and decodes the image of record `index`.
RecordRead readRecord(const std::string& path, int index, const io::ReadLimits& limits);

// "-r3-p21" (or "-r3" for a record without a position) for output names.
std::string recordStemSuffix(int index, int position);

}  // namespace talvik::cli
