// AtomicFile over stdio. The temporary is created exclusively (no other file of that name is
// opened or overwritten) with the permissions an ordinary fopen would give; Windows paths go
// through the wide-character calls so that UTF-8 names survive.
#include "core/atomic_file.h"

#include <cerrno>
#include <chrono>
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

void remove_file(const std::string& utf8) {
  std::error_code ec;
  const fs::path path = system_path(utf8);
  if (!path.empty()) fs::remove(path, ec);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : target_(path) {
  const fs::path target = system_path(path);
  if (!target.has_filename()) return;
  for (int attempt = 0; attempt < kNameTries && !file_; ++attempt) {
    const std::string candidate = path + ".tmp-" + random_suffix();
    file_ = create_new(system_path(candidate));
    if (file_) temporary_ = candidate;
    else if (errno != EEXIST) break;
  }
}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

bool AtomicFile::commit() {
  if (!file_ || committed_) return false;
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed || !replace_file(system_path(temporary_), system_path(target_))) {
    discard();
    return false;
  }
  committed_ = true;
  return true;
}

void AtomicFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) remove_file(temporary_);
  temporary_.clear();
}
