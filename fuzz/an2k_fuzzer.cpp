// libFuzzer entry of the transaction reader target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::an2kTarget(data, size);
}
