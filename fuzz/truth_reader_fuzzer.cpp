// libFuzzer entry of the truth-file reader target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::truthReaderTarget(data, size);
}
