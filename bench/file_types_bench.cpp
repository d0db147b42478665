// The start-up check of the file types when every type is already ours:
// mimeapps.list read once, the entry, the icon and our MIME package compared,
// nothing written and no process started. Goal: under 2 ms. `refreshes`
// must stay 0.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/desktop/folders.h"
#include "settings/file_types.h"

namespace {

int g_refreshes = 0;

void StartupWhenAllOurs(benchmark::State& state) {
  char root[] = "/tmp/tb-bench-XXXXXX";
  if (!mkdtemp(root)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string base = root;
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  desktop::MakeDirs(base + "/config");
  // A mimeapps.list of the size a desktop leaves behind, with others' types.
  std::string list = "[Default Applications]\n";
  for (int i = 0; i < 300; ++i) list += "application/x-other-" + std::to_string(i) + "=other.desktop;\n";
  FILE* f = fopen((base + "/config/mimeapps.list").c_str(), "w");
  fputs(list.c_str(), f);
  fclose(f);
  const std::string exe = base + "/tallowbrine";
  f = fopen(exe.c_str(), "w");
  fclose(f);
  chmod(exe.c_str(), 0755);
  desktop::SetExecutablePathForTesting(exe);
  SetFileTypesRefresherForTesting([](bool entry, bool package) { g_refreshes += entry || package; });
  RegisterAllFileTypes();  // the first start writes everything
  g_refreshes = 0;
  for (auto _ : state) RegisterAllFileTypes();
  state.counters["refreshes"] = g_refreshes;
  SetFileTypesRefresherForTesting(nullptr);
  desktop::SetExecutablePathForTesting("");
}
BENCHMARK(StartupWhenAllOurs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
