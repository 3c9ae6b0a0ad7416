// With out-of-memory exits switched off, a heap that gives out at any one allocation of the GIF
// layer is answered with IMAGE_ERR_DECODE, no report and nothing left allocated.
#include <sys/stat.h>

#include <set>

#include "support/gif_builder.h"
#include "image/app_alloc.h"
#include "support/image_test_support.h"

namespace {

// A heap that refuses the n-th request (allocation or growth) and keeps the blocks it handed out.
struct FailingHeap {
  static inline std::set<void*> held;
  static inline int requests = 0;
  static inline int fail_at = 0;  // 0: never

  static bool refuse() { return ++requests == fail_at; }
  static void* allocate(size_t size) {
    if (refuse()) return nullptr;
    void* p = std::malloc(size);
    held.insert(p);
    return p;
  }
  static void* reallocate(void* block, size_t size) {
    if (refuse()) return nullptr;
    held.erase(block);
    void* p = std::realloc(block, size);
    held.insert(p);
    return p;
  }
  static void release(void* block) {
    held.erase(block);
    std::free(block);
  }
};

// Installs the failing heap and switches the exit off; puts both back afterwards.
struct FailingHeapInstalled {
  AppSystemHeap saved = app_system_heap;
  FailingHeapInstalled() {
    app_system_heap = {FailingHeap::allocate, FailingHeap::reallocate, FailingHeap::release};
    set_image_out_of_memory_exits(0);
  }
  ~FailingHeapInstalled() {
    app_system_heap = saved;
    set_image_out_of_memory_exits(1);
  }
};

long file_size(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? long(st.st_size) : -1;
}

}  // namespace

TEST(OutOfMemory, EveryAllocationOfTheGifLayerCanFail) {
  giftest::GifBuilder one;
  one.screen(4, 3, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, 1)
      .image(4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 2, 2}, 2)
      .trailer();
  // Extension sub-blocks, a local table and a second image: every kind of block the parse keeps.
  giftest::GifBuilder many;
  many.screen(4, 3, {{0, 0, 0}, {255, 255, 255}}, 0)
      .extension(0xFE, {{'a', 'b'}, {'c'}, {'d', 'e', 'f'}, {'g'}, {'h'}})
      .image_descriptor(0, 0, 2, 2, 0x80)
      .table({{9, 9, 9}, {8, 8, 8}})
      .raw(giftest::image_data(2, giftest::lzw_encode({0, 1, 1, 0}, 2)))
      .image(4, 3, std::vector<uint8_t>(12, 1), 2)
      .trailer();
  struct Case {
    const char* what;
    giftest::Bytes bytes;
    int result_without_failure;
  } cases[] = {{"one image", one.bytes, IMAGE_OK}, {"many blocks", many.bytes, IMAGE_ERR_FORMAT}};

  const long report_before = file_size("apperror.txt");
  FailingHeapInstalled installed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int failures = 0;
    for (int n = 1;; ++n) {
      FailingHeap::requests = 0;
      FailingHeap::fail_at = n;
      Decoded d;
      d.result = load_image_from_memory(c.bytes.data(), c.bytes.size(), &d.pixels, &d.width, &d.height,
                                        &d.components, &d.format);
      EXPECT_TRUE(FailingHeap::held.empty()) << "request " << n << " refused: " << FailingHeap::held.size()
                                             << " blocks left";
      FailingHeap::held.clear();
      if (FailingHeap::requests < n) {  // no request was refused: the whole file went through
        EXPECT_EQ(d.result, c.result_without_failure);
        break;
      }
      ++failures;
      EXPECT_EQ(d.result, IMAGE_ERR_DECODE) << "request " << n;
      EXPECT_STREQ(image_error_text(), "GIF: out of memory") << "request " << n;
      EXPECT_EQ(d.pixels, nullptr);
    }
    EXPECT_GT(failures, 5);
  }
  EXPECT_EQ(file_size("apperror.txt"), report_before);
}
