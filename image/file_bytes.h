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

// The bytes of a regular file, read once: mapped read-only on POSIX systems (pages the decoder
// never touches are never read, so a header costs what it is long), read into memory elsewhere.
// A mapped file that another program cuts short while it is being decoded ends this process
// with SIGBUS, as it would for any mapped reader. While it is open, it is this thread's file
// for release_passed_bytes.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  // IMAGE_OK, or IMAGE_ERR_OPEN with the reason in this thread's error text.
  int open(const char* path);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
  const FileBytes* outer_ = nullptr;  // the thread's file before this one
};

// Gives back the memory of whole pages within [begin, end) when the range lies in the file
// this thread has mapped, so that a reader that has passed them holds only its output; they
// are read again from the file if touched later. Does nothing for any other bytes (memory a
// caller passed in, files read into memory on Windows).
void release_passed_bytes(const uint8_t* begin, const uint8_t* end);

// For a reader that walks its input forward once: releases what lies behind it a few MiB at
// a time, so the calls cost nothing beside the decoding.
class PassedBytes {
 public:
  explicit PassedBytes(const uint8_t* start) : from_(start) {}
  void reached(const uint8_t* at) {
    if (size_t(at - from_) < kStep) return;
    release_passed_bytes(from_, at);
    from_ = at;
  }

 private:
  static constexpr size_t kStep = size_t(1) << 20;
  const uint8_t* from_;
};

}  // namespace image_detail
