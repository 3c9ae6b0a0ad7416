// The counted allocation layer the GIF reader allocates through, with its error log. Every call
// of app_alloc, app_realloc and app_free is counted; an exhausted heap appends a report to
// "apperror.txt" in the working directory and ends the program with status 1, unless the host
// has switched that off (set_image_out_of_memory_exits): then the routine gives null.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

void* app_alloc(int32_t size);
void* app_realloc(void* block, int32_t size);
void app_free(void* block);

// Appends one error report to "apperror.txt": the header with the time and the three counters
// (only for the first report of the run), then two spaces and the formatted message. When the
// file cannot be opened for appending the report is dropped.
void app_log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The routines the GIF reader reaches the layer through; filled with app_alloc, app_realloc
// and app_free.
struct AppMemoryHooks {
  void* (*allocate)(int32_t size);
  void* (*reallocate)(void* block, int32_t size);
  void (*deallocate)(void* block);
};
extern AppMemoryHooks app_memory_hooks;

void* hook_alloc(int32_t size);
void* hook_zero_alloc(int32_t size);  // the block comes back filled with zeros
void* hook_realloc(void* block, int32_t size);
void hook_free(void* block);

// fopen, with Windows-style paths accepted as everywhere in the image library.
FILE* app_open_file(const char* path, const char* mode);
int app_close_file(FILE* file);  // 1 when the close succeeded, 0 when it failed

// The call counters, for tests and diagnostics. 64-bit, so that no run is long enough to
// overflow them.
struct AppAllocCounters {
  int64_t alloc_calls;
  int64_t realloc_calls;
  int64_t free_calls;
};
AppAllocCounters app_alloc_counters();

// The heap beneath app_alloc, app_realloc and app_free: malloc, realloc and free unless a test
// swaps in its own to stand for an exhausted heap or to count the blocks held.
struct AppSystemHeap {
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* block, size_t size);
  void (*release)(void* block);
};
extern AppSystemHeap app_system_heap;
