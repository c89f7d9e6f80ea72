#include "batch/memory_budget.h"

#include <talvik/talvik.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "imageio/image_claim.h"

namespace talvik::cli {

void MemoryBudget::setAside(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    capacity_ = bytes < total_ ? total_ - bytes : 0;
}

MemoryBudget::Reservation MemoryBudget::acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    Reservation reservation;
    reservation.bytes = bytes;
    reservation.alone = bytes > capacity_;
    // First come, first served: a large request is not passed by smaller
    // ones behind it, so it cannot starve.
    changed_.wait(lock, [&] {
        if (ticket != serving_ || aloneHeld_) return false;
        return reservation.alone ? holders_ == 0 : reserved_ + bytes <= capacity_;
    });
    ++serving_;
    ++holders_;
    reserved_ += bytes;
    aloneHeld_ = reservation.alone;
    if (reserved_ > peak_) peak_ = reserved_;
    changed_.notify_all();
    return reservation;
}

void MemoryBudget::release(const Reservation& reservation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reserved_ -= reservation.bytes < reserved_ ? reservation.bytes : reserved_;
        if (holders_ > 0) --holders_;
        if (reservation.alone) aloneHeld_ = false;
    }
    changed_.notify_all();
}

uint64_t MemoryBudget::peak() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

uint64_t defaultMemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    uint64_t physical = pages > 0 && pageSize > 0
                            ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                            : uint64_t{4} << 30;
    // A container's limit (cgroup v2, then v1) is what the process can
    // really have.
    for (const char* limitFile : {"/sys/fs/cgroup/memory.max",
                                  "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream in(limitFile);
        unsigned long long limit = 0;
        if (in >> limit && limit > 0 && limit < physical) physical = limit;
    }
    return physical / 4;
}

std::optional<uint64_t> parseMemorySize(std::string_view text) {
    std::string number(text);
    uint64_t unit = 1;
    auto dropSuffix = [&](std::string_view suffix) {
        if (number.size() > suffix.size() &&
            std::string_view(number).substr(number.size() - suffix.size()) == suffix) {
            number.resize(number.size() - suffix.size());
            return true;
        }
        return false;
    };
    if (!dropSuffix("iB")) dropSuffix("B");
    static const struct {
        char letter;
        uint64_t unit;
    } kUnits[] = {{'K', uint64_t{1} << 10}, {'M', uint64_t{1} << 20}, {'G', uint64_t{1} << 30},
                  {'T', uint64_t{1} << 40}};
    if (!number.empty()) {
        const char last = number.back();
        for (const auto& u : kUnits) {
            if (last == u.letter || last == u.letter - 'A' + 'a') {
                unit = u.unit;
                number.pop_back();
                break;
            }
        }
    }
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
        number.find('.') != number.rfind('.') || number.front() == '.' || number.back() == '.')
        return std::nullopt;
    const double value = std::strtod(number.c_str(), nullptr) * static_cast<double>(unit);
    if (!std::isfinite(value) || value < double(uint64_t{1} << 20) || value > 1e18)
        return std::nullopt;
    return static_cast<uint64_t>(value);
}

std::string memoryText(uint64_t bytes) {
    char text[32];
    if (bytes >= (uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / double(1 << 30));
    else
        std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / double(1 << 20));
    return text;
}

namespace {

// The largest square the pixel limit allows, for an image whose size is
// not known before it is decoded.
uint64_t largestSide(const io::ReadLimits& limits) {
    return static_cast<uint64_t>(std::sqrt(static_cast<double>(limits.maxPixels)));
}

bool refusedFromHeader(uint64_t width, uint64_t height, const io::ReadLimits& limits) {
    return width > static_cast<uint64_t>(io::kMaxImageSide) ||
           height > static_cast<uint64_t>(io::kMaxImageSide) || width * height > limits.maxPixels;
}

// What an image of that size takes once read, whatever it was read from:
// the cut-out held twice while it is copied out, the mirror, the overlay,
// and the PNG writer's and the report's own few blocks.
uint64_t segmentingBytes(uint64_t width, uint64_t height, const SegmentMemory& options) {
    const uint64_t pixels = width * height;
    uint64_t bytes = 2 * static_cast<uint64_t>(
                             Talvik_maxCutOutBytes(static_cast<int>(width), static_cast<int>(height)));
    if (options.mirror) bytes += pixels;
    if (options.overlay) bytes += 3 * pixels;
    return bytes + (uint64_t{2} << 20);
}

}  // namespace

uint64_t segmentJobBytes(const std::string& path, const io::ReadLimits& limits,
                         const SegmentMemory& options) {
    const io::ImageClaim claim = io::claimImage(path);
    const uint64_t bytes = io::readingBytes(claim, limits);
    uint64_t width = claim.width;
    uint64_t height = claim.height;
    if (claim.recognised && !claim.known) {
        width = height = largestSide(limits);
    } else if (!claim.known || refusedFromHeader(width, height, limits)) {
        return bytes;  // refused from its header: only the file is read
    }
    return bytes + segmentingBytes(width, height, options);
}

uint64_t recordJobBytes(uint64_t fileBytes, int width, int height, const io::ReadLimits& limits,
                        const SegmentMemory& options) {
    uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    uint64_t h = height > 0 ? static_cast<uint64_t>(height) : 0;
    if (w == 0 || h == 0) {
        w = h = largestSide(limits);
    } else if (refusedFromHeader(w, h, limits)) {
        return fileBytes;  // refused from its header
    }
    // The image, and the decoder's own samples at four bytes a pixel.
    return fileBytes + 5 * w * h + segmentingBytes(w, h, options);
}

}  // namespace talvik::cli
