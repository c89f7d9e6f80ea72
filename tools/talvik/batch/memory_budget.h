// The memory a batch may use, shared by its workers: before a worker reads
// an image it reserves what the image will take (estimated from the file's
// header), waiting while the others hold too much, so that a folder of
// large or hostile files runs fewer at a time instead of exhausting
// memory. An image larger than the whole budget runs alone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "imageio/image_io.h"

namespace talvik::cli {

class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes) : total_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    struct Reservation {
        uint64_t bytes = 0;
        bool alone = false;
    };

    // Memory held for the whole batch (the workers' contexts): what is
    // left is shared by the images.
    void setAside(uint64_t bytes);

    // Waits until the bytes fit beside what the others hold, in the order
    // the requests came; a request above what the images share waits until
    // nothing is held and then runs alone. Give the reservation back to
    // release.
    Reservation acquire(uint64_t bytes);
    void release(const Reservation& reservation);

    uint64_t total() const { return total_; }
    // The most that images held at once, and whether one ran alone.
    uint64_t peak() const;

private:
    const uint64_t total_;
    uint64_t capacity_ = total_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t reserved_ = 0;
    size_t holders_ = 0;
    bool aloneHeld_ = false;
    uint64_t peak_ = 0;
    uint64_t nextTicket_ = 0;
    uint64_t serving_ = 0;
};

// The default budget: a quarter of the physical memory, or of the control
// group's limit when that is lower.
uint64_t defaultMemoryBudget();

// "512M", "2G", "1.5G", "300000000" (bytes; K, M, G, T are powers of 1024,
// a trailing B or iB is allowed). Nothing for anything else or below 1 MiB.
std::optional<uint64_t> parseMemorySize(std::string_view text);

// "1.5 GiB", "300 MiB" for the usage and messages.
std::string memoryText(uint64_t bytes);

// What segmenting one image takes at most: reading it, the mirror copy,
// the cut-out (the library's bound, held twice while it is copied out) and
// the overlay picture (three bytes a pixel).
struct SegmentMemory {
    bool overlay = false;
    bool mirror = false;
};
uint64_t segmentJobBytes(const std::string& path, const io::ReadLimits& limits,
                         const SegmentMemory& options);

// The same for one record of a transaction of fileBytes bytes whose image
// is width x height (0 x 0 when unknown): the file, the image, four bytes a
// pixel for the decoder's own samples (WSQ's and JPEG 2000's are wider
// than a byte), and the rest as for an image file.
uint64_t recordJobBytes(uint64_t fileBytes, int width, int height, const io::ReadLimits& limits,
                        const SegmentMemory& options);

// What one worker's segmentation context holds.
inline constexpr uint64_t kContextBytes = uint64_t{22} << 20;

}  // namespace talvik::cli
