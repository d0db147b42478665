// The built program and its module carry the hardening they are built with,
// as readelf shows it: position-independent, relocations read-only and bound
// at load, the stack protector and FORTIFY's checked calls linked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/desktop/process.h"

namespace {

std::string ReadElf(const std::string& option, const std::string& file) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 120000;
  const ProcessResult r = RunProcess({"env", "LC_ALL=C", "readelf", "-W", option, file}, options);  // the words matched are readelf's English ones
  EXPECT_EQ(r.exitCode, 0) << option << " " << file << "\n" << r.output;
  return r.output;
}

TEST(Hardening, TheProgramAndItsModuleAreBuiltHardened) {
  const std::string build = std::getenv("TB_BINARY_DIR");
  const struct {
    std::string file;
    std::string type;
    bool checkedCalls;  // the module makes no call FORTIFY checks
  } binaries[] = {{build + "/tallowbrine", "DYN (Position-Independent Executable file)", true},
                  {build + "/lib/libtallowbrine-taglib.so", "DYN (Shared object file)", false}};
  for (const auto& b : binaries) {
    SCOPED_TRACE(b.file);
    EXPECT_NE(ReadElf("-h", b.file).find(b.type), std::string::npos);
    EXPECT_NE(ReadElf("-l", b.file).find("GNU_RELRO"), std::string::npos);
    const std::string dynamic = ReadElf("-d", b.file);
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(BIND_NOW\)|\(FLAGS\)\s+BIND_NOW|Flags: NOW)"))) << dynamic;
    const std::string symbols = ReadElf("--dyn-syms", b.file);
    EXPECT_NE(symbols.find(" __stack_chk_fail"), std::string::npos);
    if (b.checkedCalls) {
      EXPECT_TRUE(std::regex_search(symbols, std::regex(R"( __\w+_chk\b)")));
    }
  }
}

}  // namespace
