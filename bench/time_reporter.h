// The console reporter every benchmark program prints its ratio table from: it keeps, by name,
// each benchmark's CPU time per iteration in milliseconds, whatever unit the benchmark reports
// in; with --benchmark_repetitions the median stands for the benchmark, else its one run. Runs
// that ended in an error are left out, so that their ratios are not printed.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;

  // The benchmark's milliseconds, or a negative number when it did not run.
  double time(const std::string& name) const {
    auto it = ms.find(name);
    return it == ms.end() ? -1.0 : it->second;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      const double run_ms = r.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        ms[name] = run_ms;
        medians_.insert(name);
      } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians_.count(name)) {
        ms[name] = run_ms;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};
