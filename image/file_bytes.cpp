// Opening and reading files for the readers. Only regular files are opened for reading, so a
// directory, FIFO, device or socket named like a picture is refused without blocking.
#include "image/file_bytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "image/image.h"
#include "image/reader_common.h"

namespace image_detail {

namespace {

bool is_read_mode(const char* mode) { return mode && mode[0] == 'r' && !std::strchr(mode, '+'); }

int fail_open(const char* what, int error) {
  if (error == EISDIR) return fail(IMAGE_ERR_OPEN, "file is a directory");
  return fail(IMAGE_ERR_OPEN, "%s: %s", what, std::strerror(error));
}

#ifdef _WIN32
// The path as UTF-16, or empty when it is not UTF-8 (it is then taken in the ANSI code page).
std::wstring wide(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &out[0], n);
  out.resize(size_t(n - 1));
  return out;
}

bool is_directory(const char* path, const std::wstring& name) {
  struct _stat64 st;
  int r = name.empty() ? _stat64(path, &st) : _wstat64(name.c_str(), &st);
  return r == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

// The stream of a path, for reading only when it names a regular file; null with the reason set.
FILE* open_stream(const char* path, const char* mode) {
  std::wstring name = wide(path), wide_mode = wide(mode);
  FILE* f = name.empty() ? std::fopen(path, mode) : _wfopen(name.c_str(), wide_mode.c_str());
  if (!f) {
    fail_open("cannot open", is_directory(path, name) ? EISDIR : errno);
    return nullptr;
  }
  struct _stat64 st;
  if (is_read_mode(mode) && (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
    std::fclose(f);
    if (is_directory(path, name)) fail_open(path, EISDIR);
    else fail(IMAGE_ERR_OPEN, "not a regular file");
    return nullptr;
  }
  return f;
}
#else
std::string native_path(const char* path) {
  std::string native = path ? path : "";
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

// A read-only descriptor of a regular file, or -1 with the reason set; its size in *size.
int open_regular(const char* path, size_t* size) {
  // O_NONBLOCK so that opening a FIFO without a writer returns at once instead of waiting.
  int fd = ::open(native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail_open("cannot open", errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    if (directory) fail_open(path, EISDIR);
    else fail(IMAGE_ERR_OPEN, "not a regular file");
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  *size = size_t(st.st_size);
  return fd;
}

// The file this thread has mapped through FileBytes, the innermost when they nest.
thread_local const FileBytes* current_file = nullptr;
#endif

// What an empty file's bytes point at.
const uint8_t kNoBytes[1] = {0};

}  // namespace

#ifdef _WIN32
FILE* open_file(const char* path, const char* mode) { return open_stream(path ? path : "", mode); }

FileBytes::~FileBytes() {
  if (data_ != kNoBytes) std::free(const_cast<uint8_t*>(data_));
}

void release_passed_bytes(const uint8_t*, const uint8_t*) {}

int FileBytes::open(const char* path) {
  FILE* f = open_stream(path ? path : "", "rb");
  if (!f) return IMAGE_ERR_OPEN;
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0) {
    std::fclose(f);
    return fail(IMAGE_ERR_OPEN, "cannot tell the file's size");
  }
  size_t length = size_t(st.st_size);
  uint8_t* buffer = length ? static_cast<uint8_t*>(std::malloc(length)) : nullptr;
  if (length && !buffer) {
    std::fclose(f);
    return fail(IMAGE_ERR_DECODE, "out of memory for the file's %zu bytes", length);
  }
  size_t got = length ? std::fread(buffer, 1, length, f) : 0;
  std::fclose(f);
  if (got != length) {
    std::free(buffer);
    return fail(IMAGE_ERR_OPEN, "cannot read the file");
  }
  data_ = buffer ? buffer : kNoBytes;
  size_ = length;
  return IMAGE_OK;
}
#else
FILE* open_file(const char* path, const char* mode) {
  if (!is_read_mode(mode)) {
    FILE* f = std::fopen(native_path(path).c_str(), mode);
    if (!f) fail_open("cannot open", errno);
    return f;
  }
  size_t size = 0;
  int fd = open_regular(path, &size);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    fail_open("cannot open", errno);
    ::close(fd);
  }
  return f;
}

FileBytes::~FileBytes() {
  if (!mapped_) return;
  ::munmap(const_cast<uint8_t*>(data_), size_);
  current_file = outer_;
}

void release_passed_bytes(const uint8_t* begin, const uint8_t* end) {
  const FileBytes* file = current_file;
  if (!file) return;
  const uintptr_t first = uintptr_t(file->data()), last = first + file->size();
  if (uintptr_t(begin) < first || uintptr_t(end) > last || begin >= end) return;
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // Whole pages only (the mapping starts on one): the page that holds `end` may still be read.
  uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
  uintptr_t to = uintptr_t(end) & ~(page - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

int FileBytes::open(const char* path) {
  size_t size = 0;
  int fd = open_regular(path, &size);
  if (fd < 0) return IMAGE_ERR_OPEN;
  if (size == 0) {
    ::close(fd);
    data_ = kNoBytes;
    size_ = 0;
    return IMAGE_OK;
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  int error = errno;
  ::close(fd);
  if (p == MAP_FAILED) return fail_open("cannot map", error);
  data_ = static_cast<const uint8_t*>(p);
  size_ = size;
  mapped_ = true;
  outer_ = current_file;
  current_file = this;
  return IMAGE_OK;
}
#endif

}  // namespace image_detail
