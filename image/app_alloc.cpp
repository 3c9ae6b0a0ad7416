// Counted allocation and the "apperror.txt" report. The counters and the report flag live for
// the whole run and are atomic, so that readers on many threads can count through them.
#include "image/app_alloc.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "image/file_bytes.h"
#include "image/image.h"
#include "image/reader_common.h"

namespace {

std::atomic<int64_t> alloc_calls{0};
std::atomic<int64_t> realloc_calls{0};
std::atomic<int64_t> free_calls{0};
std::atomic<bool> report_started{false};

void count(std::atomic<int64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The report and the end of the program, unless the host has asked for the failure to be
// answered instead: then null goes back to the reader, which gives up with IMAGE_ERR_DECODE.
void* out_of_memory(const char* message) {
  if (!image_detail::out_of_memory_exits()) {
    image_detail::fail(IMAGE_ERR_DECODE, "GIF: out of memory");
    return nullptr;
  }
  app_log_error("%s", message);
  std::exit(1);
}

}  // namespace

AppSystemHeap app_system_heap = {std::malloc, std::realloc, std::free};

AppMemoryHooks app_memory_hooks = {app_alloc, app_realloc, app_free};

void* app_alloc(int32_t size) {
  count(alloc_calls);
  if (size <= 0) return nullptr;
  void* block = app_system_heap.allocate(static_cast<size_t>(size));
  if (!block) return out_of_memory("app_alloc: ran out of memory.\n");
  return block;
}

void* app_realloc(void* block, int32_t size) {
  count(realloc_calls);
  if (size <= 0) {
    app_free(block);
    return nullptr;
  }
  if (!block) return app_alloc(size);
  void* resized = app_system_heap.reallocate(block, static_cast<size_t>(size));
  if (!resized) return out_of_memory("app_realloc: ran out of memory.\n");
  return resized;
}

void app_free(void* block) {
  count(free_calls);
  if (block) app_system_heap.release(block);
}

void app_log_error(const char* format, ...) {
  FILE* log = std::fopen("apperror.txt", "a");
  if (!log) return;
  if (!report_started.exchange(true)) {
    std::time_t now = std::time(nullptr);
    std::fprintf(log, "\nApp memory error happened at ");
    std::fprintf(log, "%s\n", std::asctime(std::localtime(&now)));
    std::fprintf(log, "  app_alloc has been called:   %lld times\n", static_cast<long long>(alloc_calls.load()));
    std::fprintf(log, "  app_realloc has been called: %lld times\n", static_cast<long long>(realloc_calls.load()));
    std::fprintf(log, "  app_free has been called:    %lld times\n", static_cast<long long>(free_calls.load()));
  }
  std::fprintf(log, "  ");
  va_list args;
  va_start(args, format);
  std::vfprintf(log, format, args);
  va_end(args);
  std::fflush(log);
  std::fclose(log);
}

namespace {

// Inside a d3i_ call the blocks come from the call's allocator, each after a header that holds
// its size (for hook_realloc).
constexpr size_t kCallBlockHeader = 16;

void* call_alloc(const image_detail::CallHeap* heap, int32_t size) {
  if (size < 0) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(heap->alloc(size_t(size) + kCallBlockHeader, heap->user));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  return p + kCallBlockHeader;
}

void call_free(const image_detail::CallHeap* heap, void* block) {
  if (block) heap->free(static_cast<uint8_t*>(block) - kCallBlockHeader, heap->user);
}

void* call_realloc(const image_detail::CallHeap* heap, void* block, int32_t size) {
  if (!block) return call_alloc(heap, size);
  int32_t old = 0;
  std::memcpy(&old, static_cast<uint8_t*>(block) - kCallBlockHeader, sizeof old);
  void* grown = call_alloc(heap, size);
  if (!grown) return nullptr;
  std::memcpy(grown, block, size_t(old < size ? old : size));
  call_free(heap, block);
  return grown;
}

}  // namespace

void* hook_alloc(int32_t size) {
  if (const image_detail::CallHeap* heap = image_detail::current_call_heap) return call_alloc(heap, size);
  return app_memory_hooks.allocate(size);
}

void* hook_zero_alloc(int32_t size) {
  void* block = hook_alloc(size);
  if (block && size > 0) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void* hook_realloc(void* block, int32_t size) {
  if (const image_detail::CallHeap* heap = image_detail::current_call_heap) return call_realloc(heap, block, size);
  return app_memory_hooks.reallocate(block, size);
}

void hook_free(void* block) {
  if (const image_detail::CallHeap* heap = image_detail::current_call_heap) return call_free(heap, block);
  app_memory_hooks.deallocate(block);
}

FILE* app_open_file(const char* path, const char* mode) { return image_detail::open_file(path, mode); }

int app_close_file(FILE* file) { return std::fclose(file) == 0 ? 1 : 0; }

AppAllocCounters app_alloc_counters() { return {alloc_calls.load(), realloc_calls.load(), free_calls.load()}; }
