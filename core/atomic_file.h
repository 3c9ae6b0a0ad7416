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

  // The system's error number for the failure to create the temporary or to commit it (for a
  // write that failed earlier, the error of the flush or close that found it); 0 when none is
  // known.
  int error() const { return error_; }

  // Removes every temporary of this process not yet committed or discarded; for a program that
  // ends on a signal. Safe inside a signal handler: it only unlinks names already held.
  static void remove_temporaries();

 private:
  void discard();

  std::string target_;
  std::string temporary_;
  FILE* file_ = nullptr;
  bool committed_ = false;
  int error_ = 0;
  int slot_ = -1;  // where remove_temporaries finds the temporary's name
};

// size bytes written as the whole of path through an AtomicFile; false, with the system's
// reason ("No space left on device") in *error when given, when they could not be.
bool write_file_atomically(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// For a command-line program that writes its files through AtomicFile: SIGINT and SIGTERM remove
// the temporaries (AtomicFile::remove_temporaries) and end the program at once with status 130
// and 143; SIGXFSZ is ignored, so a write past the file-size limit fails with EFBIG ("File too
// large") and the program can say so and go on. On Windows, Ctrl+C and Ctrl+Break do the same.
void end_on_signals_without_temporaries();
