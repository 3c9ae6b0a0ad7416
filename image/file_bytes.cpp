// Opening and reading files for the readers. Only regular files are opened for reading, so a
// directory, FIFO, device or socket named like a picture is refused without blocking.
#include "image/file_bytes.h"

#include <algorithm>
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

#endif

// What an empty file's bytes point at.
const uint8_t kNoBytes[1] = {0};

}  // namespace

#ifdef _WIN32
FILE* open_file(const char* path, const char* mode) { return open_stream(path ? path : "", mode); }

FileBytes::~FileBytes() {
  if (data_ != kNoBytes) std::free(data_);
}

int FileBytes::open(const char* path, Reading) {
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
  data_ = buffer ? buffer : const_cast<uint8_t*>(kNoBytes);
  size_ = length;
  ready_ = length;
  return IMAGE_OK;
}

const uint8_t* FileBytes::fill(const uint8_t*, const uint8_t*) { return data_ + size_; }
void need_bytes(const uint8_t*, size_t) {}
void FileBytes::release(const uint8_t*, const uint8_t*) {}
int FileBytes::finish() { return IMAGE_OK; }

PassedBytes::PassedBytes(const uint8_t* start) : file_(nullptr), from_(start), ready_(UINTPTR_MAX) {}
void PassedBytes::more(const uint8_t* at, size_t) { from_ = at; }
bool FileBytes::read_out(const uint8_t*, uint8_t*, size_t) { return false; }
StagedBytes::StagedBytes(const uint8_t* start) : file_(nullptr), passed_(start) {}
StagedBytes::~StagedBytes() {}
const uint8_t* StagedBytes::piece(const uint8_t* at, size_t) { return at; }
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

namespace {

// How much of a forward reading is read ahead of the reader, and how many times a whole
// reading is tried again when the file changes under it.
constexpr size_t kReadAhead = size_t(4) << 20;
constexpr size_t kTailRead = 4096;
constexpr size_t kFirstRead = size_t(64) << 10;  // what a forward reading reads at once
constexpr int kReadTries = 4;

long long mtime_of(const struct stat& st) { return (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec; }

// Reads up to `n` bytes at `offset`; the bytes read (fewer at the end of the file), or -1.
ssize_t read_at(int fd, uint8_t* out, size_t n, size_t offset) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return ssize_t(got);
}

// Whether the file still has the size and time it had when it was opened.
bool unchanged(int fd, size_t size, long long mtime) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && size_t(st.st_size) == size && mtime_of(st) == mtime;
}

// This thread's forward-read file, the innermost when they nest.
thread_local FileBytes* current_file = nullptr;

// A forward reading reads into two windows of memory that move along the file (their pages are
// remapped, not given back and faulted in again as zeros): each thread keeps its two from one
// reading to the next, and the outermost forward reading on the thread takes them.
constexpr size_t kWindow = size_t(1) << 20;
struct Windows {
  uint8_t* home[2] = {nullptr, nullptr};
  bool busy = false;
  ~Windows() {
    for (uint8_t* h : home)
      if (h) ::munmap(h, kWindow);
  }
};
thread_local Windows windows;

// The thread's buffer for StagedBytes, kept from one reading to the next so that its pages
// are faulted in once.
struct Stage {
  uint8_t* bytes = nullptr;
  bool busy = false;
  ~Stage() { std::free(bytes); }
};
thread_local Stage stage;

}  // namespace

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
  if (forward_) {
    if (windows_taken_) {
      // Each window goes home to a place of its own outside the mapping let go below, both
      // places taken before either window moves (a place taken later could fall in the hole the
      // first one leaves; mremap without a place given would leave a window where it is).
      void* homes[2];
      for (void*& home : homes)
        home = ::mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      for (int i = 0; i < 2; ++i) {
        void* back = MAP_FAILED;
        if (slot_[i] >= 0 && homes[i] != MAP_FAILED)
          back = ::mremap(data_ + size_t(slot_[i]) * kWindow, kWindow, kWindow, MREMAP_MAYMOVE | MREMAP_FIXED, homes[i]);
        if (back == MAP_FAILED && homes[i] != MAP_FAILED) ::munmap(homes[i], kWindow);
        if (slot_[i] >= 0) windows.home[i] = back == MAP_FAILED ? nullptr : static_cast<uint8_t*>(back);
      }
      windows.busy = false;
    }
    ::munmap(data_, reserved_);
    current_file = outer_;
  } else if (data_ != kNoBytes) {
    std::free(data_);
  }
}

bool FileBytes::place_window(int i, size_t slot) {
  uint8_t* from = slot_[i] < 0 ? windows.home[i] : data_ + size_t(slot_[i]) * kWindow;
  void* to = ::mremap(from, kWindow, kWindow, MREMAP_MAYMOVE | MREMAP_FIXED, data_ + slot * kWindow);
  if (to == MAP_FAILED) return false;
  if (slot_[i] < 0) {
    windows.home[i] = nullptr;
  } else if (::mmap(from, kWindow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1,
                    0) == MAP_FAILED) {
    // The hole the window left stays a hole; the reader has passed it.
  }
  slot_[i] = long(slot);
  return true;
}

int FileBytes::open(const char* path, Reading reading) {
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    size_t size = 0;
    int fd = open_regular(path, &size);
    if (fd < 0) return IMAGE_ERR_OPEN;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return fail_open("cannot open", errno);
    }
    if (size == 0) {
      ::close(fd);
      data_ = const_cast<uint8_t*>(kNoBytes);
      size_ = 0;
      return IMAGE_OK;
    }
    mtime_ = mtime_of(st);
    if (reading == Reading::kForward && size > kReadAhead) {
      // Pages of the anonymous mapping cost nothing until read into; the thread's two windows
      // move along it, or, where they cannot, pages read into are given back behind the reader.
      const size_t reserved = (size + kWindow - 1) / kWindow * kWindow;
      void* p = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) {
        ::close(fd);
        return fail(IMAGE_ERR_DECODE, "out of memory for the file's %zu bytes", size);
      }
      data_ = static_cast<uint8_t*>(p);
      size_ = size;
      reserved_ = reserved;
      fd_ = fd;
      forward_ = true;
      outer_ = current_file;
      current_file = this;
      if (!windows.busy) {
        for (uint8_t*& home : windows.home)
          if (!home) {
            void* w = ::mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            home = w == MAP_FAILED ? nullptr : static_cast<uint8_t*>(w);
          }
        if (windows.home[0] && windows.home[1]) {
          windows.busy = true;
          windows_taken_ = true;
          windowed_ = place_window(0, 0) && place_window(1, 1);
        }
      }
      read_first(kFirstRead);
      // The end too, where a footer may be looked for.
      const size_t tail = size - kTailRead;
      if (!changed_ && read_at(fd, data_ + tail, kTailRead, tail) != ssize_t(kTailRead)) changed_ = true;
      return IMAGE_OK;
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!buffer) {
      ::close(fd);
      return fail(IMAGE_ERR_DECODE, "out of memory for the file's %zu bytes", size);
    }
    ssize_t got = read_at(fd, buffer, size, 0);
    int error = errno;
    // One byte more than the size shows a file that grew meanwhile.
    uint8_t extra;
    bool same = got == ssize_t(size) && read_at(fd, &extra, 1, size) == 0 && unchanged(fd, size, mtime_);
    ::close(fd);
    if (got < 0) {
      std::free(buffer);
      return fail_open("cannot read", error);
    }
    if (same) {
      data_ = buffer;
      size_ = size;
      ready_ = size;
      return IMAGE_OK;
    }
    std::free(buffer);
  }
  return fail(IMAGE_ERR_OPEN, "the file changed while it was read");
}

void FileBytes::read_first(size_t bytes) {
  ssize_t got = read_at(fd_, data_, bytes, 0);
  if (got != ssize_t(bytes)) changed_ = true;
  ready_ = bytes;
}

const uint8_t* FileBytes::fill(const uint8_t* end, const uint8_t* reader) {
  // A file that changed is read no further: the rest stays zero.
  if (!forward_ || changed_) return data_ + size_;
  size_t want = end > data_ ? size_t(end - data_) : 0;
  if (want <= ready_) return data_ + ready_;
  const size_t passed = reader > data_ ? size_t(reader - data_) : 0;  // the reader needs nothing before
  // Whole windows (or read-ahead steps), so that a reader of short rows asks seldom.
  size_t target = windowed_ ? (want + kWindow - 1) / kWindow * kWindow
                            : (want - ready_ < kReadAhead ? ready_ + kReadAhead : want);
  if (target > size_) target = size_;
  while (ready_ < target && !changed_) {
    const size_t slot = ready_ / kWindow;
    size_t stop = target;
    if (windowed_) {
      stop = std::min(target, (slot + 1) * kWindow);
      if (slot_[0] != long(slot) && slot_[1] != long(slot)) {
        // The older window moves here once the reader has passed it; a reader still inside it
        // (a row longer than a window) reads the rest into the mapping itself.
        const int older = slot_[0] < slot_[1] ? 0 : 1;
        if ((size_t(slot_[older]) + 1) * kWindow > passed || !place_window(older, slot)) {
          windowed_ = false;
          stop = target;
        }
      }
    }
#ifdef MADV_HUGEPAGE
    if (!windowed_) {
      // Past the windows (a reader that needs the whole file at once) the pages come fresh on
      // every load: taken 2 MiB at a time, they cost a few faults instead of thousands.
      const uintptr_t from = (uintptr_t(data_ + ready_) + kWindow - 1) & ~uintptr_t(kWindow - 1);
      const uintptr_t to = uintptr_t(data_ + stop) & ~uintptr_t(kWindow - 1);
      if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
#endif
    ssize_t got = read_at(fd_, data_ + ready_, stop - ready_, ready_);
    if (got != ssize_t(stop - ready_)) changed_ = true;  // cut short meanwhile, or unreadable
    ready_ = stop;
  }
  return changed_ ? data_ + size_ : data_ + ready_;
}

void FileBytes::release(const uint8_t* begin, const uint8_t* end) {
  if (!forward_ || windows_taken_) return;  // the windows are used again instead
  const uintptr_t first = uintptr_t(data_), last = first + ready_;
  if (uintptr_t(begin) < first || uintptr_t(end) > last || begin >= end) return;
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // Whole pages only (the mapping starts on one): the page that holds `end` may still be read.
  uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
  uintptr_t to = uintptr_t(end) & ~(page - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool FileBytes::read_out(const uint8_t* at, uint8_t* out, size_t n) {
  if (!forward_ || changed_ || at < data_ || at > data_ + size_ || n > size_t(data_ + size_ - at)) return false;
  const size_t offset = size_t(at - data_);
  // What was read already (the first bytes, read at opening) is copied, the rest read.
  const size_t copied = offset < ready_ ? std::min(ready_ - offset, n) : 0;
  std::memcpy(out, at, copied);
  if (copied == n) return true;
  const ssize_t got = read_at(fd_, out + copied, n - copied, offset + copied);
  if (got != ssize_t(n - copied)) {
    changed_ = true;  // cut short meanwhile, or unreadable
    const size_t kept = copied + (got > 0 ? size_t(got) : 0);
    std::memset(out + kept, 0, n - kept);
  }
  return true;
}

StagedBytes::StagedBytes(const uint8_t* start) : file_(nullptr), passed_(start) {
  FileBytes* file = current_file;
  if (!file || start < file->data() || start > file->data() + file->size()) return;
  if (stage.busy) return;
  if (!stage.bytes) stage.bytes = static_cast<uint8_t*>(std::malloc(kPiece));
  if (!stage.bytes) return;
  stage.busy = true;
  file_ = file;
  stage_ = stage.bytes;
}

StagedBytes::~StagedBytes() {
  if (stage_) stage.busy = false;
}

const uint8_t* StagedBytes::piece(const uint8_t* at, size_t n) {
  if (file_ && n <= kPiece && file_->read_out(at, stage_, n)) return stage_;
  passed_.reached(at, n);
  return at;
}

void need_bytes(const uint8_t* data, size_t bytes) {
  FileBytes* file = current_file;
  if (!file || data < file->data() || data > file->data() + file->size()) return;
  file->fill(size_t(file->data() + file->size() - data) < bytes ? file->data() + file->size() : data + bytes, data);
}

int FileBytes::finish() {
  if (forward_ && !changed_ && !unchanged(fd_, size_, mtime_)) changed_ = true;
  return changed_ ? fail(IMAGE_ERR_OPEN, "the file changed while it was read") : IMAGE_OK;
}

PassedBytes::PassedBytes(const uint8_t* start) : file_(nullptr), from_(start), ready_(UINTPTR_MAX) {
  FileBytes* file = current_file;
  if (file && start >= file->data() && start <= file->data() + file->size()) {
    file_ = file;
    ready_ = uintptr_t(start);
  }
}

void PassedBytes::more(const uint8_t* at, size_t ahead) {
  if (!file_) return;
  if (size_t(at - from_) >= kStep) {
    file_->release(from_, at);
    from_ = at;
  }
  const uint8_t* end = file_->data() + file_->size();
  const uint8_t* want = size_t(end - at) < ahead ? end : at + ahead;
  ready_ = uintptr_t(file_->fill(want, at));
}
#endif

}  // namespace image_detail
