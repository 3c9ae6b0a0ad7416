// Counted allocation and the "apperror.txt" report. Single-threaded by design: the counters and
// the report flag are plain module variables that live for the whole run.
#include "image/app_alloc.h"

#include "platform/file.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int64_t alloc_calls = 0;
int64_t realloc_calls = 0;
int64_t free_calls = 0;
bool report_started = false;

[[noreturn]] void out_of_memory(const char* message) {
  app_log_error("%s", message);
  std::exit(1);
}

}  // namespace

AppSystemHeap app_system_heap = {std::malloc, std::realloc};

AppMemoryHooks app_memory_hooks = {app_alloc, app_realloc, app_free};

void* app_alloc(int32_t size) {
  ++alloc_calls;
  if (size <= 0) return nullptr;
  void* block = app_system_heap.allocate(static_cast<size_t>(size));
  if (!block) out_of_memory("app_alloc: ran out of memory.\n");
  return block;
}

void* app_realloc(void* block, int32_t size) {
  ++realloc_calls;
  if (size <= 0) {
    app_free(block);
    return nullptr;
  }
  if (!block) return app_alloc(size);
  void* resized = app_system_heap.reallocate(block, static_cast<size_t>(size));
  if (!resized) out_of_memory("app_realloc: ran out of memory.\n");
  return resized;
}

void app_free(void* block) {
  ++free_calls;
  if (block) std::free(block);
}

void app_log_error(const char* format, ...) {
  FILE* log = std::fopen("apperror.txt", "a");
  if (!log) return;
  if (!report_started) {
    report_started = true;
    std::time_t now = std::time(nullptr);
    std::fprintf(log, "\nApp memory error happened at ");
    std::fprintf(log, "%s\n", std::asctime(std::localtime(&now)));
    std::fprintf(log, "  app_alloc has been called:   %lld times\n", static_cast<long long>(alloc_calls));
    std::fprintf(log, "  app_realloc has been called: %lld times\n", static_cast<long long>(realloc_calls));
    std::fprintf(log, "  app_free has been called:    %lld times\n", static_cast<long long>(free_calls));
  }
  std::fprintf(log, "  ");
  va_list args;
  va_start(args, format);
  std::vfprintf(log, format, args);
  va_end(args);
  std::fflush(log);
  std::fclose(log);
}

void* hook_alloc(int32_t size) { return app_memory_hooks.allocate(size); }

void* hook_zero_alloc(int32_t size) {
  void* block = app_memory_hooks.allocate(size);
  if (block && size > 0) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void* hook_realloc(void* block, int32_t size) { return app_memory_hooks.reallocate(block, size); }

void hook_free(void* block) { app_memory_hooks.deallocate(block); }

FILE* app_open_file(const char* path, const char* mode) { return platform_fopen(path, mode); }

int app_close_file(FILE* file) { return std::fclose(file) == 0 ? 1 : 0; }

AppAllocCounters app_alloc_counters() { return {alloc_calls, realloc_calls, free_calls}; }
