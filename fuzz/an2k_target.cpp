// The transaction reader on fuzzed file bytes, each image record decoded
// as the tool would. What must hold: no read outside the bytes, records
// inside the file and in its order, a failure always named, and decoded
// images inside the pixel limit, lowered to 2^24 as for the image readers
// so that the same malloc and RSS limits apply in CI.
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "imageio/an2k/transaction.h"
#include "imageio/record_image.h"

namespace talvik::fuzz {

namespace {
constexpr uint64_t kFuzzMaxPixels = uint64_t{1} << 24;
}  // namespace

int an2kTarget(const uint8_t* data, size_t size) {
    const io::an2k::Transaction transaction = io::an2k::parseTransaction(data, size);
    if (!transaction.ok) {
        require(!transaction.error.empty(), "a refusal names its reason");
        require(transaction.records.empty(), "no records without a Type-1 record");
        return 0;
    }
    size_t end = 0;
    int index = 0;
    for (const io::an2k::Record& record : transaction.records) {
        require(record.index == ++index, "records numbered in order");
        require(record.offset == end && record.length <= size - end, "records follow each other");
        end = record.offset + record.length;
        if (record.data != nullptr) {
            require(record.data >= data + record.offset &&
                        record.dataSize <= static_cast<size_t>(data + end - record.data),
                    "the image lies inside its record");
        }
        if (!record.image) continue;
        io::ReadLimits limits;
        limits.maxPixels = kFuzzMaxPixels;
        const io::an2k::RecordImage image = io::an2k::decodeRecordImage(record, limits);
        if (!image.read.ok) {
            require(!image.read.error.empty(), "a record's failure names its reason");
            continue;
        }
        const io::GreyImage& grey = image.read.image;
        const uint64_t pixels = static_cast<uint64_t>(grey.width) * static_cast<uint64_t>(grey.height);
        require(grey.width >= 1 && grey.height >= 1 && pixels <= kFuzzMaxPixels,
                "a record's image within the limit");
        require(grey.pixels.size() == pixels, "the pixels fill the image");
    }
    return 0;
}

}  // namespace talvik::fuzz
