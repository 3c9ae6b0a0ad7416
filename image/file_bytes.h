// The image library's own file access: fopen for the readers that stream (paths may be written
// Windows-style, "..\Textures\Font.png", and are UTF-8 on Windows), and the bytes of a whole file
// for the readers that decode from memory. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace image_detail {

// fopen of the path with backslashes taken as directory separators. A mode for reading only
// ("r", "rb") opens regular files only: anything else (a directory, a FIFO, a device) gives null
// at once, without blocking. On a failure the reason is this thread's error text.
FILE* open_file(const char* path, const char* mode);

// The bytes of a regular file, read into memory, never mapped: a file that another program
// cuts short or rewrites while it is read gives IMAGE_ERR_OPEN ("the file changed while it was
// read") after a few tries, never a signal. Opened `forward`, for a reader that walks its input
// once from front to back and says where it is (PassedBytes), only its first 64 KiB and last
// 4 KiB are read at once, the rest as the reader reaches it or asks for it (need_bytes), and what lies behind it is given back, so that
// the load holds little more than its output. While it is open, it is this thread's file for
// PassedBytes.
class FileBytes {
 public:
  enum class Reading { kWhole, kForward };
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  // IMAGE_OK, or IMAGE_ERR_OPEN with the reason in this thread's error text.
  int open(const char* path, Reading reading = Reading::kWhole);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // For a forward reading: the bytes up to `end` are read (a reader about to look at them).
  // Answers how far the bytes may now be looked at (past the bytes read, a changed file's
  // rest is zero).
  // `reader`: the first byte the reader may still look at.
  const uint8_t* fill(const uint8_t* end, const uint8_t* reader);
  void release(const uint8_t* begin, const uint8_t* end);
  // For a forward reading: the n bytes at `at` read from the file straight into `out` when
  // they are not read yet (the file's own memory there then stays unread); false, with nothing
  // done, when they are (or the reading is not forward, or the file changed). A file that ends
  // or changes meanwhile leaves the rest of `out` zero and is found changed.
  bool read_out(const uint8_t* at, uint8_t* out, size_t n);
  // Whether the file changed while it was read (a forward reading finds out as it goes and
  // at the end); IMAGE_ERR_OPEN with the reason then.
  int finish();

 private:
  void read_first(size_t bytes);
  bool place_window(int i, size_t slot);
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t ready_ = 0;     // bytes read so far
  size_t reserved_ = 0;  // bytes of the forward reading's mapping
  long slot_[2] = {-1, -1};  // where the thread's two windows lie, in windows from the start
  bool windowed_ = false;     // the windows move along with the reader
  bool windows_taken_ = false;
  int fd_ = -1;          // open while a forward reading goes on
  bool forward_ = false;
  bool changed_ = false;
  long long mtime_ = 0;  // of the file when it was opened, in nanoseconds
  FileBytes* outer_ = nullptr;  // the thread's file before this one
};

// For a reader that reads `bytes` bytes from `data` (the start of its input) in any order: when
// they are this thread's forward-read file's, they are read now. A reader opened forward calls
// it for the headers it looks at past the first MiB, and for its whole input on a path that does
// not say where it is.
void need_bytes(const uint8_t* data, size_t bytes);

// For a reader that walks its input forward once: before it reads `ahead` bytes from `at`, it
// says so; the file's bytes are then read that far, and what lies behind is given back a few
// MiB at a time. Costs nothing for bytes that are not a forward-read file's (memory a caller
// passed in).
class PassedBytes {
 public:
  explicit PassedBytes(const uint8_t* start);
  void reached(const uint8_t* at, size_t ahead) {
    if (uintptr_t(at) + ahead > ready_) more(at, ahead);
    else if (size_t(at - from_) >= kStep) more(at, ahead);
  }

 private:
  void more(const uint8_t* at, size_t ahead);
  static constexpr size_t kStep = size_t(1) << 20;
  FileBytes* file_;
  const uint8_t* from_;
  uintptr_t ready_;  // bytes before it are there to be read
};

// For a reader that converts its input front to back a piece at a time (rows of raw pixels):
// where the bytes are this thread's forward-read file's and not read yet, each piece is read
// into a buffer the thread keeps, small enough to stay in the processor's cache, and converted
// from there while it is, so that the file's bytes cross memory once and no page is faulted in
// for them; elsewhere (memory a caller passed in, bytes already read) a piece is taken where
// it lies, read first as PassedBytes would. Pieces come in order, each at most kPiece bytes.
class StagedBytes {
 public:
  static constexpr size_t kPiece = size_t(256) << 10;
  explicit StagedBytes(const uint8_t* start);
  StagedBytes(const StagedBytes&) = delete;
  StagedBytes& operator=(const StagedBytes&) = delete;
  ~StagedBytes();
  // Where the n bytes from `at` are to be read, until the next call.
  const uint8_t* piece(const uint8_t* at, size_t n);

 private:
  FileBytes* file_;
  PassedBytes passed_;
  uint8_t* stage_ = nullptr;
};

// Rows of a raw picture stored `stride` bytes apart from `data` on, `held` bytes of them in
// the input: convert(row, src, bytes) for each row in order with its bytes (`row_bytes`, or
// fewer for the last row the input holds part of, after which it stops), through StagedBytes.
template <typename Convert>
void convert_stored_rows(const uint8_t* data, size_t held, size_t stride, size_t row_bytes, uint32_t rows,
                         Convert convert) {
  if (stride == 0 || rows == 0 || held == 0) return;
  StagedBytes staged(data);
  const size_t per_piece = stride <= StagedBytes::kPiece ? StagedBytes::kPiece / stride : 1;
  for (uint32_t r = 0; r < rows;) {
    const size_t start = size_t(r) * stride;
    if (start >= held) return;
    const uint32_t k = rows - r < per_piece ? rows - r : uint32_t(per_piece);
    const size_t left = held - start;
    size_t n = size_t(k - 1) * stride + row_bytes;
    if (n > left) n = left;
    const uint8_t* src = staged.piece(data + start, n);
    for (uint32_t i = 0; i < k; ++i, ++r) {
      const size_t at = size_t(i) * stride;
      if (at >= n) return;
      const size_t bytes = n - at < row_bytes ? n - at : row_bytes;
      convert(r, src + at, bytes);
      if (bytes < row_bytes) return;
    }
  }
}

}  // namespace image_detail
