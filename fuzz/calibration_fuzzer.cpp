// libFuzzer entry of the calibration target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::calibrationTarget(data, size);
}
