// The transaction side of `talvik info` and `talvik convert`: the listing of
// a transaction's records, and one record's image written as an image file.
#pragma once

#include <cstdint>
#include <string>

namespace talvik::cli {

// When the file starts like a transaction: its table (or its JSON object
// with json) in `text`, true; the exit status is 1 when its walk broke on
// damage. False, nothing done, for any other file.
bool describeTransaction(const std::string& path, bool json, std::string& text, int& status);

// Writes record `record` of the transaction `input` to `output`, in the
// format of the output's extension, with the record's resolution. The exit
// status; a one-line reason in `error` when it is not 0.
int convertRecord(const std::string& input, int record, const std::string& output,
                  uint64_t maxPixels, std::string& error);

}  // namespace talvik::cli
