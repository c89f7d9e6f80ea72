/*
 * Remembers output files that are written but not yet reported, so that they can be deleted if the
 * run ends early. keepUnreported(true) has to come first, or keepUntilReported records nothing;
 * reported() then takes files off the set, and removeUnreported() deletes the rest. One mutex
 * guards the flag and the set.
 */
#include "batch/unreported_outputs.h"

#include <mutex>
#include <set>
#include <string>

namespace talvik::cli {

namespace {

std::mutex gMutex;
bool gKeeping = false;
std::set<std::string>& unreported() {
    static std::set<std::string> files;
    return files;
}

}  // namespace

void keepUnreported(bool on) {
    const std::lock_guard<std::mutex> lock(gMutex);
    gKeeping = on;
    if (!on) unreported().clear();
}

void keepUntilReported(const std::filesystem::path& file) {
    const std::lock_guard<std::mutex> lock(gMutex);
    if (gKeeping) unreported().insert(file.string());
}

void reported(std::initializer_list<const std::filesystem::path*> files) {
    const std::lock_guard<std::mutex> lock(gMutex);
    for (const std::filesystem::path* file : files) {
        if (!file->empty()) unreported().erase(file->string());
    }
}

void removeUnreported() noexcept {
    try {
        const std::lock_guard<std::mutex> lock(gMutex);
        for (const std::string& file : unreported()) {
            // With an error code, a file that cannot be removed does not stop the loop.
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        }
        unreported().clear();
    } catch (...) {
        // The process is ending; what could not be removed stays.
    }
}

}  // namespace talvik::cli
