// The reason for the last failure, one per thread, and the process-wide choice of what running
// out of memory in the GIF layer does.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "image/image.h"
#include "image/reader_common.h"

namespace {

thread_local char error_text[192];
std::atomic<bool> exits_on_out_of_memory{true};

}  // namespace

namespace image_detail {

int fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(error_text, sizeof error_text, format, args);
  va_end(args);
  return code;
}

void clear_error() { error_text[0] = '\0'; }

// Never inside a d3i_ call.
bool out_of_memory_exits() {
  return !current_call_heap && exits_on_out_of_memory.load(std::memory_order_relaxed);
}

}  // namespace image_detail

const char* image_error_text(void) { return error_text; }

void set_image_out_of_memory_exits(int exits) {
  exits_on_out_of_memory.store(exits != 0, std::memory_order_relaxed);
}
