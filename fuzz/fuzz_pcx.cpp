// libFuzzer target for the PCX row of the format table: its classic reader (libraries' messages
// kept off standard error) and its d3i_ stages.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_format("PCX", data, size); }
