// Running a built tool as its users do: a shell command in the folder the tools are built into,
// with its exit status, standard output and standard error kept.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct ToolRun {
  int status;  // the exit status, -1 when the program did not exit (a signal)
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs command (a shell command line) from TEST_BIN_DIR, its output kept in files in scratch.
inline ToolRun run_tool(const std::string& command, const std::filesystem::path& scratch) {
  const std::string out = (scratch / "stdout").string(), err = (scratch / "stderr").string();
  const std::string line = "cd '" + std::string(TEST_BIN_DIR) + "' && SDL_VIDEODRIVER=offscreen " + command +
                           " > '" + out + "' 2> '" + err + "'";
  const int status = std::system(line.c_str());
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}
