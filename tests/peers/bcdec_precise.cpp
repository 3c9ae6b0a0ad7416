// bcdec, the peer decoder, built once with its precise BC4/BC5 palettes (rounded, signed
// variants included) for the block decoders' differential test.
#define BCDEC_IMPLEMENTATION
#define BCDEC_BC4BC5_PRECISE
#include <bcdec.h>
