// libFuzzer entry of the JPEG 2000 header target.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return talvik::fuzz::jp2HeaderTarget(data, size);
}
