// Heap set-up shared by the benchmark programs: big buffers stay in the heap between iterations
// for every contender alike, since a fresh page costs more here than decoding it. The option
// --fresh_pages, taken out of argv before Google Benchmark sees it, leaves malloc as it is.
#pragma once

#include <malloc.h>

#include <cstring>

inline void keep_big_buffers_in_heap(int* argc, char** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strcmp(argv[i], "--fresh_pages") == 0) {
      for (int j = i; j + 1 < *argc; ++j) argv[j] = argv[j + 1];
      --*argc;
      return;
    }
  }
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
