// One d3i_ call's settings and allocator, and whole sources read into memory through it.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <sys/types.h>

#include "image/d3i_reader.h"
#include "image/file_bytes.h"
#include "image/reader_common.h"

namespace image_detail {

namespace {

// Large buffers start on a 64-byte line, as the classic readers' do, so that the streaming row
// kernels write them whole (image/reader_common.h); free() takes either back.
void* system_alloc(size_t size, void*) {
#ifndef _WIN32
  if (size >= kStreamingBytes) {
    void* p = nullptr;
    return posix_memalign(&p, 64, size) == 0 ? p : nullptr;
  }
#endif
  return std::malloc(size);
}
void system_free(void* p, void*) { std::free(p); }

}  // namespace

D3iCall::D3iCall(const d3i_options* options) {
  if (options) {
    // A caller built against an older, shorter struct gives its own size: what it lacks stays zero.
    size_t size = options->struct_size == 0 || options->struct_size > sizeof options_ ? sizeof options_
                                                                                     : options->struct_size;
    std::memcpy(&options_, options, size);
  }
  options_.struct_size = sizeof options_;
  custom_allocator_ = options_.alloc && options_.free;
  if (!options_.alloc || !options_.free) {
    options_.alloc = system_alloc;
    options_.free = system_free;
    options_.user = nullptr;
  }
  heap_ = CallHeap{options_.alloc, options_.free, options_.user};
}

void* D3iCall::allocate(size_t bytes) {
  void* p = options_.alloc(bytes ? bytes : 1, options_.user);
  if (!p) d3i_fail(D3I_ERR_MEMORY, "out of memory (%zu bytes)", bytes);
  return p;
}

void D3iCall::release(void* p) {
  if (p) options_.free(p, options_.user);
}

int D3iCall::check_limits(const char* format_name, uint64_t pixels, uint64_t bytes) const {
  if (options_.max_pixels && pixels > options_.max_pixels)
    return d3i_fail(D3I_ERR_LIMIT, "%s: %llu pixels pass the limit of %llu", format_name,
                    (unsigned long long)pixels, (unsigned long long)options_.max_pixels);
  if (options_.max_bytes && bytes > options_.max_bytes)
    return d3i_fail(D3I_ERR_LIMIT, "%s: %llu bytes pass the limit of %llu", format_name,
                    (unsigned long long)bytes, (unsigned long long)options_.max_bytes);
  if (bytes > kMaxImageBytes)
    return d3i_fail(D3I_ERR_LIMIT, "%s: the picture needs more than 2 GiB", format_name);
  return D3I_OK;
}

int d3i_fail(int code, const char* format, ...) {
  char text[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return fail(code, "%s", text);
}

namespace {

// The size and modification time of an open file, to tell whether it changed while it was read.
bool file_stamp(FILE* f, long long* size, long long* mtime) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0) return false;
  *mtime = (long long)st.st_mtime;
#else
  struct stat st;
  if (::fstat(fileno(f), &st) != 0) return false;
  *mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
#endif
  *size = (long long)st.st_size;
  return true;
}

constexpr int kReadTries = 4;

}  // namespace

void advise_large_pages(void* p, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  if (bytes < 2 * kLarge) return;
  const uintptr_t begin = (uintptr_t(p) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (uintptr_t(p) + bytes) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

int d3i_read_file(const char* path, D3iCall& call, D3iBytes* bytes) {
  *bytes = D3iBytes{};
  if (!path) return d3i_fail(D3I_ERR_ARGUMENT, "no path");
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    FILE* f = open_file(path, "rb");
    if (!f) return D3I_ERR_OPEN;  // open_file has set the reason
    long long size_before = 0, mtime_before = 0, size_after = -1, mtime_after = -1;
    file_stamp(f, &size_before, &mtime_before);
    // One piece of the size the file had when it was opened (and a byte more, to see that it
    // ends there), grown while the file goes on.
    size_t capacity = size_t(size_before > 0 ? size_before : 0) + 1, size = 0;
    uint8_t* data = static_cast<uint8_t*>(call.allocate(capacity));
    if (data) advise_large_pages(data, capacity);
    if (!data) {
      std::fclose(f);
      return D3I_ERR_MEMORY;
    }
    int result = D3I_OK;
    for (;;) {
      if (size == capacity) {
        size_t grown = capacity * 2;
        uint8_t* more = static_cast<uint8_t*>(call.allocate(grown));
        if (!more) {
          result = D3I_ERR_MEMORY;
          break;
        }
        std::memcpy(more, data, size);
        call.release(data);
        data = more;
        capacity = grown;
      }
      size_t got = std::fread(data + size, 1, capacity - size, f);
      size += got;
      if (got == 0) {
        if (std::ferror(f)) result = d3i_fail(D3I_ERR_IO, "cannot read: %s", std::strerror(errno));
        break;
      }
    }
    file_stamp(f, &size_after, &mtime_after);
    std::fclose(f);
    if (result != D3I_OK) {
      call.release(data);
      return result;
    }
    // A file cut, grown or rewritten while it was read is read again.
    if ((long long)size == size_before && size_after == size_before && mtime_after == mtime_before) {
      bytes->data = data;
      bytes->size = size;
      return D3I_OK;
    }
    call.release(data);
  }
  return d3i_fail(D3I_ERR_IO, "the file changed while it was read");
}

int d3i_read_io(const d3i_io* io, void* user, D3iCall& call, D3iBytes* bytes) {
  *bytes = D3iBytes{};
  if (!io || !io->read) return d3i_fail(D3I_ERR_ARGUMENT, "no read callback");
  size_t capacity = 0, size = 0;
  uint8_t* data = nullptr;
  for (;;) {
    if (size == capacity) {
      size_t grown = capacity ? capacity * 2 : size_t(1) << 16;
      uint8_t* more = static_cast<uint8_t*>(call.allocate(grown));
      if (!more) {
        call.release(data);
        return D3I_ERR_MEMORY;
      }
      if (size) std::memcpy(more, data, size);
      call.release(data);
      data = more;
      capacity = grown;
    }
    size_t got = io->read(user, data + size, capacity - size);
    if (got > capacity - size) {
      call.release(data);
      return d3i_fail(D3I_ERR_IO, "the read callback gave more bytes than asked");
    }
    size += got;
    if (got == 0) break;
  }
  bytes->data = data;
  bytes->size = size;
  return D3I_OK;
}

}  // namespace image_detail
