// AtomicFile over stdio. The temporary is created exclusively (no other file of that name is
// opened or overwritten) with the permissions an ordinary fopen would give; Windows paths go
// through the wide-character calls so that UTF-8 names survive.
#include "core/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <cstdint>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kNameTries = 64;

// Six characters from [0-9a-z], different on every call.
std::string random_suffix() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static thread_local std::mt19937_64 generator(
      std::random_device{}() ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string suffix(6, '0');
  for (char& c : suffix) c = kDigits[generator() % 36];
  return suffix;
}

// The stream of a newly created file, or nullptr when the name is taken or cannot be made.
FILE* create_new(const fs::path& path) {
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _wfdopen(fd, L"wb");
  if (!f) _close(fd);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
#endif
  return f;
}

bool replace_file(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // rename() on Windows refuses an existing target.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A UTF-8 path as the system's path type; empty when the bytes are not UTF-8 (Windows names are
// UTF-16, so such a name cannot be made there).
fs::path system_path(const std::string& utf8) {
  try {
    return fs::u8path(utf8);
  } catch (const std::exception&) {
    return fs::path();
  }
}

// The native names of the live temporaries, for remove_temporaries. A process writes few files
// at once; one past the table's size is still removed by its owner, only not on a signal.
using NativeChar = fs::path::value_type;
constexpr int kSlots = 64;
std::atomic<const NativeChar*> live_temporaries[kSlots];

int hold_name(const fs::path& path) {
  const size_t n = path.native().size();
  NativeChar* copy = new NativeChar[n + 1];
  std::memcpy(copy, path.c_str(), (n + 1) * sizeof(NativeChar));
  for (int slot = 0; slot < kSlots; ++slot) {
    const NativeChar* empty = nullptr;
    if (live_temporaries[slot].compare_exchange_strong(empty, copy)) return slot;
  }
  delete[] copy;
  return -1;
}

void release_name(int slot) {
  if (slot >= 0) delete[] live_temporaries[slot].exchange(nullptr);
}

extern "C" void remove_temporaries_and_end(int signo) {
  AtomicFile::remove_temporaries();
  _exit(signo == SIGINT ? 130 : 143);
}

void remove_file(const std::string& utf8) {
  std::error_code ec;
  const fs::path path = system_path(utf8);
  if (!path.empty()) fs::remove(path, ec);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : target_(path) {
  const fs::path target = system_path(path);
  if (!target.has_filename()) {
    error_ = target.empty() ? EINVAL : EISDIR;  // a name that is no UTF-8, or a folder's
    return;
  }
  for (int attempt = 0; attempt < kNameTries && !file_; ++attempt) {
    const std::string candidate = path + ".tmp-" + random_suffix();
    file_ = create_new(system_path(candidate));
    if (file_) {
      temporary_ = candidate;
      slot_ = hold_name(system_path(candidate));
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!file_) error_ = errno;
}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

bool AtomicFile::commit() {
  if (!file_ || committed_) return false;
  errno = 0;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  if (!written) error_ = errno;
  const bool closed = std::fclose(file_) == 0;
  if (!closed && !error_) error_ = errno;
  file_ = nullptr;
  errno = 0;
  if (!written || !closed || !replace_file(system_path(temporary_), system_path(target_))) {
    if (!error_) error_ = errno;
    discard();
    return false;
  }
  release_name(slot_);
  slot_ = -1;
  committed_ = true;
  return true;
}

void AtomicFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) remove_file(temporary_);
  temporary_.clear();
  release_name(slot_);
  slot_ = -1;
}

void AtomicFile::remove_temporaries() {
  for (std::atomic<const NativeChar*>& slot : live_temporaries) {
    if (const NativeChar* name = slot.load()) {
#ifdef _WIN32
      _wunlink(name);
#else
      unlink(name);
#endif
    }
  }
}

bool write_file_atomically(const std::string& path, const void* data, size_t size, std::string* error) {
  AtomicFile out(path);
  int failure = out.error();
  if (out.file()) {
    errno = 0;
    if (std::fwrite(data, 1, size, out.file()) != size) failure = errno ? errno : EIO;
    else if (out.commit()) return true;
    else failure = out.error();
  }
  if (error) *error = std::strerror(failure ? failure : EIO);
  return false;
}

void end_on_signals_without_temporaries() {
#ifdef _WIN32
  std::signal(SIGINT, remove_temporaries_and_end);
  std::signal(SIGTERM, remove_temporaries_and_end);
  std::signal(SIGBREAK, remove_temporaries_and_end);
#else
  struct sigaction action {};
  action.sa_handler = &remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM}) sigaction(signo, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
