// libFuzzer target for load_image_by_content and read_image_info: the bytes as a file, held in a
// memory file (memfd) named through /proc/self/fd, or a temporary file where there is none.
// Both must agree with the same calls from memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "public_entry_input.h"

namespace {

// The file, made once and rewritten for every input.
struct InputFile {
  int fd = -1;
  std::string path;
  InputFile() {
#ifdef MFD_CLOEXEC
    fd = memfd_create("fuzz_input", MFD_CLOEXEC);
#endif
    if (fd >= 0) {
      path = "/proc/self/fd/" + std::to_string(fd);
    } else {
      char name[] = "/tmp/fuzz_by_content_XXXXXX";
      fd = mkstemp(name);
      if (fd < 0) std::abort();
      path = name;
      unlink(name);  // gone once the process ends; the name is reopened through /proc
      path = "/proc/self/fd/" + std::to_string(fd);
    }
  }
  void hold(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static InputFile file;
  if (!small_enough(data, size)) return 0;
  file.hold(data, size);

  ImageInfo from_file{}, from_memory{};
  const int info_result = read_image_info(file.path.c_str(), &from_file);
  if (info_result != read_image_info_from_memory(data, size, &from_memory)) std::abort();
  if (info_result == IMAGE_OK && std::memcmp(&from_file, &from_memory, sizeof from_file) != 0) std::abort();

  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  const int result = load_image_by_content(file.path.c_str(), &pixels, &width, &height, &components, &format);
  check_result(result, pixels, width, height, components, format);
  uint8_t* again = nullptr;
  uint32_t w2 = 0, h2 = 0, c2 = 0, f2 = 0;
  const int memory_result = load_image_from_memory(data, size, &again, &w2, &h2, &c2, &f2);
  if (memory_result != result) std::abort();
  if (result == IMAGE_OK) {
    if (w2 != width || h2 != height || c2 != components || f2 != format) std::abort();
    if ((format & IMAGE_KIND_MASK) == IMAGE_RAW &&
        std::memcmp(pixels, again, size_t(width) * height * components) != 0)
      std::abort();
  }
  std::free(pixels);
  std::free(again);
  return 0;
}
