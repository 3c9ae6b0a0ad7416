// AtomicFile: a file written under a temporary name in the target's own folder and renamed over
// the target only when every byte reached it, so a reader never finds a cut file and a failed
// write leaves whatever was there before. Paths are UTF-8 on every system.
#pragma once
#include <cstdio>
#include <string>

class AtomicFile {
 public:
  // Opens "<name>.tmp-XXXXXX" beside path for writing in binary mode.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The stream to write to; nullptr when the temporary could not be created.
  FILE* file() const { return file_; }

  // Flushes and closes the stream and renames the temporary over the target, replacing a file
  // already there. False, with the temporary removed and the target untouched, when any write,
  // the flush, the close or the rename failed. Once called, file() is nullptr.
  bool commit();

 private:
  void discard();

  std::string target_;
  std::string temporary_;
  FILE* file_ = nullptr;
  bool committed_ = false;
};
