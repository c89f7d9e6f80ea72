// libFuzzer entry of the segmentation target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::segmentationTarget(data, size);
}
