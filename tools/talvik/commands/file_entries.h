// What an input of `info` and `convert` holds. An image file is one entry;
// a file that holds several images (the records of a transaction) gives
// one entry for each, named by its label, so that both commands list and
// write them the same way.
#pragma once

#include <string>
#include <vector>

#include "imageio/image_io.h"

namespace talvik::cli {

struct FileEntry {
    std::string file;
    std::string label;    // empty for the image of an image file; "r3-p21" for a record
    int record = 0;       // the record's index in its transaction, 0 for an image file
    io::ReadResult read;  // ok with the pixels, or the reason it failed
};

// Every entry of the file, read and decoded; a file that cannot be read is
// one entry with its reason. With onlyRecord, the entry of that record
// alone, or none: the other records are not decoded.
std::vector<FileEntry> readEntries(const std::string& path, const io::ReadLimits& limits = {},
                                   int onlyRecord = 0);

// An entry as `info --json` prints it, on one line.
std::string entryJson(const FileEntry& entry);
// The table of `info`: its header, and one line an entry.
std::string entryTableHeader();
std::string entryTableLine(const FileEntry& entry);

}  // namespace talvik::cli
