#include "base/shared_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "tests/support/test_env.h"

namespace {

// zlib: a real library with a C interface, never linked into this test.
#define TB_TEST_ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)

struct ZlibFunctions {
  TB_TEST_ZLIB_FUNCTIONS(TB_LIBRARY_SLOT)
};

TEST(SharedLibraryTest, FillsTheTableAndTheFunctionsWork) {
  ZlibFunctions table;
  const LibrarySymbol symbols[] = {TB_TEST_ZLIB_FUNCTIONS(TB_LIBRARY_ENTRY)};
  ASSERT_TRUE(OpenLibrarySymbols("libz.so.1", symbols, std::size(symbols), "TEST"));
  EXPECT_EQ(table.zlibVersion()[0], '1');
  const unsigned char text[] = "123456789";
  EXPECT_EQ(table.crc32(0, text, 9), 0xCBF43926u);  // the CRC-32 check value
}

TEST(SharedLibraryTest, AMissingLibraryOrFunctionIsAFailureWithItsReasonLogged) {
  const std::string dir = testenv::MakeTempDir("shlib");
  InitLogger(Utf8ToWide(dir));
  struct {
    void (*fn)() = nullptr;
  } slot;
  const LibrarySymbol missingFunction[] = {{"tb_no_such_function", &slot.fn}};
  EXPECT_FALSE(OpenLibrarySymbols("libz.so.1", missingFunction, 1, "TEST"));
  EXPECT_EQ(slot.fn, nullptr);
  const LibrarySymbol any[] = {{"crc32", &slot.fn}};
  EXPECT_FALSE(OpenLibrarySymbols("libtb-no-such-library.so.9", any, 1, "TEST"));
  EXPECT_EQ(slot.fn, nullptr);
  ShutdownLogger();
  const std::string log = testenv::ReadFile(dir + "/tallowbrine.log");
  EXPECT_NE(log.find("dlsym (\"tb_no_such_function\") failed in libz.so.1"), std::string::npos) << log;
  EXPECT_NE(log.find("dlopen (\"libtb-no-such-library.so.9\") failed"), std::string::npos) << log;
}

}  // namespace
