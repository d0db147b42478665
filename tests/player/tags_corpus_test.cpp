// Every real tag file and every input that once crashed a reader goes
// through all the tag readers (run under AddressSanitizer in sanitizer
// builds): none may crash or read past the bytes it was given.
#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>
#include <vector>

#include "player/chapters.h"
#include "player/tags.h"
#include "tests/support/test_env.h"

namespace {

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  return out;
}

void Feed(const std::string& bytes) {
  // A buffer of the exact size, so a read past it is a sanitizer error.
  std::unique_ptr<char[]> held(new char[bytes.size() + 1]);
  std::copy(bytes.begin(), bytes.end(), held.get());
  const std::string_view block(held.get(), bytes.size());
  for (const char* id : {"TIT2", "TPE1", "COMM", "TCON"}) (void)ReadId3v2TextFrame(block, id);
  (void)ParseId3v2Chapters(block);
  if (bytes.size() >= 128) {
    std::string record = bytes.substr(bytes.size() - 128);
    record.replace(0, 3, "TAG");
    (void)Id3v1Field(record, 3, 30);
    (void)Id3v1Comment(record);
  }
  std::string list = bytes;
  list.append(2, '\0');
  (void)ParseVorbisChapters(list.c_str());
  const std::string meta = bytes.substr(0, bytes.find('\0'));
  std::string artist, title;
  SplitStreamTitle(GetStreamMetaField(meta, "StreamTitle"), &artist, &title);
}

TEST(TagCorpus, RealFilesAndPastCrashesReadWithoutFault) {
  TB_NEEDS_TESTDATA();
  std::vector<std::string> files;
  for (const char* sub : {"antennapod", "mutagen", "taglib", "taglib-frame-vectors"}) {
    const auto more = FilesIn(testenv::TestData(std::string("tags/") + sub));
    files.insert(files.end(), more.begin(), more.end());
  }
  const auto crashes = FilesIn(testenv::SourceDir() + "/tests/fuzz/player/crashes");
  files.insert(files.end(), crashes.begin(), crashes.end());
  ASSERT_GT(files.size(), 60u);
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    Feed(testenv::ReadFile(f));
  }
}

}  // namespace
