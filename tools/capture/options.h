// capture's command line: every option checked before anything runs. A bad one ends capture
// with a message naming it and its accepted values, and status 2; --help and --version print
// and end it with status 0.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "tools/capture/input_script.h"

struct Options {
  long frames = 1;
  double dtMs = 10;
  std::set<long> shots;
  std::string out = ".";
  std::string dumpDir;
  std::string statsPath;
  long rssEvery = 0;
  bool profile = false;
  bool profileFinish = false;
  std::vector<std::string> hiddenExtensions;
  InputScript input;
};

Options parse_options(int argc, char** argv);
