// libFuzzer entry of the WSQ decoder target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::wsqTarget(data, size);
}
