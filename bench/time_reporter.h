// The console reporter every benchmark program prints its ratio table from: it keeps, by name,
// each benchmark's CPU time per iteration in milliseconds, whatever unit the benchmark reports
// in; with --benchmark_repetitions the median stands for the benchmark, else its one run. Runs
// that ended in an error are left out, so that their ratios are not printed. A benchmark's
// counter "faults" (page faults per iteration), when it sets one, is kept the same way.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

class TimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  std::map<std::string, double> faults;

  // The benchmark's page faults per iteration, or a negative number when it counted none.
  double faults_of(const std::string& name) const {
    auto it = faults.find(name);
    return it == faults.end() ? -1.0 : it->second;
  }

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
      auto counter = r.counters.find("faults");
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (median || (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians_.count(name))) {
        ms[name] = run_ms;
        if (counter != r.counters.end()) faults[name] = counter->second.value;
        if (median) medians_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians_;
};
