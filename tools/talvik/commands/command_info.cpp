// talvik info FILE... [--json]
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_options.h"
#include "commands/commands.h"
#include "commands/file_entries.h"
#include "commands/record_commands.h"

namespace talvik::cli {

namespace {

// Filled by the callbacks of the command line, then walked by runInfo in the order the files were
// named. A file is first offered to describeTransaction; if that declines it, its entries are
// listed one by one as table lines or JSON.
struct InfoCommand {
    std::vector<std::string> files;
    bool json = false;
};

OptionTable infoOptions(InfoCommand& command) {
    OptionTable table;
    table.flag("--json", "one JSON object per file instead of the table", [&command] { command.json = true; });
    return table;
}

}  // namespace

OptionTable infoOptionTable() { return tableOnOwnTarget<InfoCommand>(infoOptions); }

int runInfo(const std::vector<std::string>& arguments) {
    InfoCommand command;
    const auto status = readCommandLine("info", infoOptions(command), arguments, [&command](std::string name) {
        if (name.empty()) throw UsageError("a file name is empty");
        command.files.push_back(std::move(name));
    });
    if (status) return *status;
    if (command.files.empty()) return usageError("info", "no file given");
    // Turns false at the first file or entry that fails and stays so: the rest is still listed,
    // but the exit code reports the failure.
    bool allRead = true;
    bool header = false;
    for (const std::string& file : command.files) {
        // A transaction is listed record by record from its fields and its
        // images' headers, nothing decoded.
        std::string listing;
        int status = kExitOk;
        // True means the file was handled here as a transaction, even when status tells of a
        // failure; false sends it on to readEntries.
        if (describeTransaction(file, command.json, listing, status)) {
            std::fputs(listing.c_str(), stdout);
            allRead = allRead && status == kExitOk;
            continue;
        }
        // Printed once, before the first table line, so a run over transactions alone shows no
        // header.
        if (!command.json && !header) {
            std::fputs(entryTableHeader().c_str(), stdout);
            header = true;
        }
        for (FileEntry& entry : readEntries(file)) {
            // Only the facts are kept, not the pixels.
            entry.read.image.pixels = std::vector<uint8_t>();
            allRead = allRead && entry.read.ok;
            const std::string text = command.json ? entryJson(entry) + "\n" : entryTableLine(entry);
            std::fputs(text.c_str(), stdout);
        }
        std::fflush(stdout);
    }
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
