// What `talvik info` says of an ANSI/NIST-ITL transaction: a short table of
// its records, or the same as JSON for scripts.
#pragma once

#include <string>

#include "imageio/an2k/transaction.h"

namespace talvik::cli {

class JsonWriter;

// "NAME: ANSI/NIST-ITL transaction, version 0400, 5 records" and a line per
// record (number, type, IDC, position, impression, size, ppi, compression),
// then the damage and the warnings, each on its own line.
std::string transactionTable(const std::string& name, const io::an2k::Transaction& transaction);

// {"file" ("fileBytes" too for a name that is not UTF-8), "format":
// "ANSI/NIST-ITL", "version", "records": [{"index",
// "type", "idc", "position", "impression", "width", "height", "ppi",
// "compression", "error"}], "error", "warnings"}: absent values null, the
// image's own size where its header gives it.
void writeTransactionJson(JsonWriter& json, const std::string& name,
                          const io::an2k::Transaction& transaction);

}  // namespace talvik::cli
