// Every goal is a ratio to a peer measured in the same run, so it means the
// same on a fast machine and on a loaded one. ReportRatio puts the ratio and
// its goal beside each other in the benchmark's counters and keeps the
// newest of each; at exit one table lists them all and says which missed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace benchratio {

enum class Goal { AtMost, AtLeast };

struct Figure {
  double ratio = 0;
  double goal = 0;
  Goal kind = Goal::AtMost;
};

inline bool Met(const Figure& f) { return f.kind == Goal::AtMost ? f.ratio <= f.goal : f.ratio >= f.goal; }

// Printed once the benchmarks are done (Google Benchmark may run a function
// several times while it settles the iteration count: only the last counts).
struct Table {
  std::map<std::string, Figure> figures;
  ~Table() {
    if (figures.empty()) return;
    std::fprintf(stderr, "\n%-64s %9s %11s  %s\n", "ratio to the peer", "measured", "goal", "");
    for (const auto& [name, f] : figures) {
      const char* verdict = f.ratio <= 0 ? "not measured" : Met(f) ? "met" : "MISSED";
      std::fprintf(stderr, "%-64s %9.3f %3s %7.3f  %s\n", name.c_str(), f.ratio, f.kind == Goal::AtMost ? "<=" : ">=",
                   f.goal, verdict);
    }
  }
};

inline Table& Results() {
  static Table table;
  return table;
}

// `ratio` is this program's figure over the peer's (times: lower is better;
// speeds: higher is better), 0 when the peer could not be measured. `table`
// names the figure in the closing table (the benchmark and its argument).
inline void ReportRatio(benchmark::State& state, const std::string& table, const std::string& name, double ratio,
                        double goal, Goal kind) {
  state.counters[name] = ratio;
  state.counters[name + "_goal"] = goal;
  const Figure f{ratio, goal, kind};
  state.counters[name + "_met"] = ratio > 0 && Met(f) ? 1 : 0;
  Results().figures[table + " " + name] = f;
}

}  // namespace benchratio
