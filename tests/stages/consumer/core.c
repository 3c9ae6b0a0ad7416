/* The consumer's own library named core: its checksum. */
#include <stddef.h>
#include <stdint.h>

uint32_t consumer_checksum(const uint8_t* bytes, size_t n) {
  uint32_t h = 2166136261u; /* FNV-1a */
  size_t i;
  for (i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 16777619u;
  }
  return h;
}
