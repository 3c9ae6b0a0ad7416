// The counted allocation layer: what each call counts, and the report an exhausted heap leaves
// in "apperror.txt". Reports are written by forked children working in a temporary directory,
// so the test program's own working directory and report flag stay untouched.
#include "image/app_alloc.h"
#include "support/sanitizer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <string>

namespace {

AppAllocCounters operator-(const AppAllocCounters& a, const AppAllocCounters& b) {
  return {a.alloc_calls - b.alloc_calls, a.realloc_calls - b.realloc_calls, a.free_calls - b.free_calls};
}

// Runs body in a child process inside a fresh directory; returns the child's exit status and
// leaves the directory's "apperror.txt" (after `existing` was written there first) in *log.
int run_in_child(const std::string& existing, const std::function<void()>& body, std::string* log) {
  char dir_template[] = "/tmp/apperror_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return -1;
  const std::string path = std::string(dir) + "/apperror.txt";
  if (!existing.empty()) std::ofstream(path) << existing;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(99);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(path);
  log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  rmdir(dir);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void* no_memory(size_t) { return nullptr; }
void* no_memory_to_grow(void*, size_t) { return nullptr; }

// The header: a blank line, the time line from asctime with a blank line after it, then the
// three counters with their colons and counts aligned.
std::string header_pattern(const AppAllocCounters& c) {
  return "\nApp memory error happened at [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
         "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n\n"
         "  app_alloc has been called:   " + std::to_string(c.alloc_calls) + " times\n"
         "  app_realloc has been called: " + std::to_string(c.realloc_calls) + " times\n"
         "  app_free has been called:    " + std::to_string(c.free_calls) + " times\n";
}

}  // namespace

TEST(AppAlloc, CountsEveryCall) {
  struct Case {
    const char* name;
    std::function<void*()> call;
    AppAllocCounters counted;
    bool returns_block;
  };
  const Case cases[] = {
      {"alloc 0", [] { return app_alloc(0); }, {1, 0, 0}, false},
      {"alloc -5", [] { return app_alloc(-5); }, {1, 0, 0}, false},
      {"alloc 16", [] { return app_alloc(16); }, {1, 0, 0}, true},
      {"realloc null to 16", [] { return app_realloc(nullptr, 16); }, {1, 1, 0}, true},
      {"realloc null to 0", [] { return app_realloc(nullptr, 0); }, {0, 1, 1}, false},
      {"realloc block to 0", [] { return app_realloc(std::malloc(8), 0); }, {0, 1, 1}, false},
      {"realloc block to -1", [] { return app_realloc(std::malloc(8), -1); }, {0, 1, 1}, false},
      {"free null", [] { app_free(nullptr); return nullptr; }, {0, 0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppAllocCounters before = app_alloc_counters();
    void* block = c.call();
    AppAllocCounters counted = app_alloc_counters() - before;
    EXPECT_EQ(counted.alloc_calls, c.counted.alloc_calls);
    EXPECT_EQ(counted.realloc_calls, c.counted.realloc_calls);
    EXPECT_EQ(counted.free_calls, c.counted.free_calls);
    EXPECT_EQ(block != nullptr, c.returns_block);
    std::free(block);
  }
}

TEST(AppAlloc, ReallocKeepsContentsAndFreeCounts) {
  char* block = static_cast<char*>(app_alloc(4));
  std::memcpy(block, "abc", 4);
  AppAllocCounters before = app_alloc_counters();
  block = static_cast<char*>(app_realloc(block, 1 << 16));
  EXPECT_STREQ(block, "abc");
  app_free(block);
  AppAllocCounters counted = app_alloc_counters() - before;
  EXPECT_EQ(counted.alloc_calls, 0);
  EXPECT_EQ(counted.realloc_calls, 1);
  EXPECT_EQ(counted.free_calls, 1);
}

TEST(AppAlloc, HookZeroAllocClearsWhatTheHeapGave) {
  AppMemoryHooks saved = app_memory_hooks;
  app_memory_hooks.allocate = [](int32_t size) {
    void* block = app_alloc(size);
    if (block) std::memset(block, 0xCD, size_t(size));
    return block;
  };
  uint8_t* block = static_cast<uint8_t*>(hook_zero_alloc(300));
  app_memory_hooks = saved;
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(block[i], 0) << i;
  hook_free(block);
  EXPECT_EQ(hook_zero_alloc(0), nullptr);
}

// The heap refuses; the report goes after what the file already held and the program ends
// with status 1.
TEST(AppAlloc, ExhaustedHeapAppendsReportAndExits) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    AppAllocCounters extra;  // calls the child makes before the report
    const char* message;
  };
  const Case cases[] = {
      {"app_alloc",
       [] {
         app_system_heap.allocate = no_memory;
         app_alloc(64);
       },
       {1, 0, 0}, "app_alloc: ran out of memory."},
      {"app_realloc",
       [] {
         static void* block;  // still reachable when the child exits, for leak checkers
         block = app_alloc(16);
         app_free(app_alloc(8));
         app_system_heap.reallocate = no_memory_to_grow;
         app_realloc(block, 1 << 20);
       },
       {2, 1, 1}, "app_realloc: ran out of memory."},
      {"app_realloc of no block",
       [] {
         app_system_heap.allocate = no_memory;
         app_realloc(nullptr, 100);
       },
       {1, 1, 0}, "app_alloc: ran out of memory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string earlier = "an earlier run's report\n";
    AppAllocCounters at_fork = app_alloc_counters();
    std::string log;
    EXPECT_EQ(run_in_child(earlier, c.fail, &log), 1);
    AppAllocCounters expected = {at_fork.alloc_calls + c.extra.alloc_calls,
                                 at_fork.realloc_calls + c.extra.realloc_calls,
                                 at_fork.free_calls + c.extra.free_calls};
    EXPECT_TRUE(std::regex_match(log, std::regex(earlier + header_pattern(expected) + "  " + c.message + "\n")))
        << log;
  }
}

// A long run (a tool reading many GIF files) passes 2^31 calls: the counters must not
// overflow. Counting that far takes seconds, so the width is checked instead.
static_assert(std::numeric_limits<decltype(AppAllocCounters::alloc_calls)>::max() >= INT64_MAX &&
                  std::numeric_limits<decltype(AppAllocCounters::realloc_calls)>::max() >= INT64_MAX &&
                  std::numeric_limits<decltype(AppAllocCounters::free_calls)>::max() >= INT64_MAX,
              "the call counters are 64-bit");

// A real out-of-memory: the child's address space is capped just above what it uses.
TEST(AppAlloc, AddressSpaceLimitEndsInReport) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  AppAllocCounters at_fork = app_alloc_counters();
  std::string log;
  int status = run_in_child("", [] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlim_t used = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    rlimit limit{used + (64u << 20), used + (64u << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(98);
    app_alloc(1 << 30);
  }, &log);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::regex_match(
      log, std::regex(header_pattern({at_fork.alloc_calls + 1, at_fork.realloc_calls, at_fork.free_calls}) +
                      "  app_alloc: ran out of memory.\n")))
      << log;
}

// Only the first report of a run carries the header.
TEST(AppAlloc, LaterReportsOfARunHaveNoHeader) {
  AppAllocCounters at_fork = app_alloc_counters();
  std::string log;
  EXPECT_EQ(run_in_child("", [] {
    app_log_error("first %d\n", 7);
    app_log_error("second %s\n", "x");
  }, &log), 0);
  EXPECT_TRUE(std::regex_match(log, std::regex(header_pattern(at_fork) + "  first 7\n  second x\n"))) << log;
}
