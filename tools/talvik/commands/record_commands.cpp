/*
 * Turns one transaction file into listing text for the caller, parsing it only after its first
 * bytes have been recognised.
 */
#include "commands/record_commands.h"

#include <vector>

#include "batch/record_jobs.h"
#include "commands/commands.h"
#include "imageio/an2k/transaction.h"
#include "imageio/image_io.h"
#include "output/json_writer.h"
#include "output/transaction_listing.h"

namespace talvik::cli {

bool describeTransaction(const std::string& path, bool json, std::string& text, int& status) {
    std::vector<uint8_t> data;
    std::string error;
    // An unreadable file returns false like one that is no transaction; text and status stay
    // untouched and the reason is not passed on.
    if (!io::readFileBytes(path, data, error)) return false;
    if (!io::an2k::looksLikeTransaction(data.data(), data.size())) return false;
    const io::an2k::Transaction transaction = io::an2k::parseTransaction(data.data(), data.size());
    if (json) {
        // One line per file, as the images' objects.
        JsonWriter writer(0);
        writeTransactionJson(writer, path, transaction);
        text = writer.text() + "\n";
    } else {
        text = transactionTable(path, transaction);
    }
    // Set after the listing, so a damaged transaction is still listed.
    status = transaction.error.empty() ? kExitOk : kExitFailed;
    return true;
}

}  // namespace talvik::cli
