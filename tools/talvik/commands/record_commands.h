// The transaction side of `talvik info`: the listing of a transaction's
// records (convert reads their images as file entries, file_entries.h).
#pragma once

#include <string>

namespace talvik::cli {

// When the file starts like a transaction: its table (or its JSON object
// with json) in `text`, true; the exit status is 1 when its walk broke on
// damage. False, nothing done, for any other file.
bool describeTransaction(const std::string& path, bool json, std::string& text, int& status);

}  // namespace talvik::cli
