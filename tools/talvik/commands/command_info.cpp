// talvik info FILE... [--json]
#include <cstdio>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "commands/file_entries.h"

namespace talvik::cli {

int runInfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    bool json = false;
    try {
        ArgumentReader reader(arguments);
        while (!reader.done()) {
            if (reader.flag({"-h", "--help"})) {
                std::fputs(usageText("info").c_str(), stdout);
                return kExitOk;
            } else if (reader.flag({"--json"})) {
                json = true;
            } else {
                files.push_back(reader.positional());
                if (files.back().empty()) throw UsageError("a file name is empty");
            }
        }
    } catch (const UsageError& e) {
        return usageError("info", e.what());
    }
    if (files.empty()) return usageError("info", "no file given");
    if (!json) std::fputs(entryTableHeader().c_str(), stdout);
    bool allRead = true;
    for (const std::string& file : files) {
        for (FileEntry& entry : readEntries(file)) {
            // Only the facts are kept, not the pixels.
            entry.read.image.pixels = std::vector<uint8_t>();
            allRead = allRead && entry.read.ok;
            const std::string text = json ? entryJson(entry) + "\n" : entryTableLine(entry);
            std::fputs(text.c_str(), stdout);
        }
        std::fflush(stdout);
    }
    return allRead ? kExitOk : kExitFailed;
}

}  // namespace talvik::cli
