// Tags of local files. The raw ID3v2 block and the ID3v1 record are read
// from the file's own bytes, bounded by the file's size; container tags come
// from TagLib, through our module (container_tags.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/shared_library.h"
#include "platform/audiolib/container_tags.h"
#include "platform/audiolib/internal.h"
#include "platform/desktop/folders.h"

namespace audiolib {

namespace {

constexpr uint64_t kMaxId3v2 = 64u << 20;  // larger blocks are not kept

void ReadRawId3(const std::string& path, std::map<DWORD, std::string>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  struct stat sb;
  if (::fstat(fileno(f), &sb) != 0) {
    std::fclose(f);
    return;
  }
  const uint64_t size = static_cast<uint64_t>(sb.st_size);
  unsigned char head[10];
  if (size >= 10 && std::fread(head, 1, 10, f) == 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] < 0xFF &&
      !((head[6] | head[7] | head[8] | head[9]) & 0x80)) {
    uint64_t total = 10 + (static_cast<uint64_t>(head[6]) << 21 | head[7] << 14 | head[8] << 7 | head[9]);
    if (head[5] & 0x10) total += 10;  // footer
    total = std::min(total, size);
    if (total <= kMaxId3v2) {
      std::string block(total, '\0');
      std::memcpy(block.data(), head, 10);
      if (total == 10 || std::fread(block.data() + 10, 1, total - 10, f) == total - 10) out[BASS_TAG_ID3V2] = block;
    }
  }
  if (size >= 128 && std::fseek(f, static_cast<long>(size - 128), SEEK_SET) == 0) {
    std::string rec(128, '\0');
    if (std::fread(rec.data(), 1, 128, f) == 128 && std::memcmp(rec.data(), "TAG", 3) == 0) out[BASS_TAG_ID3] = rec;
  }
  std::fclose(f);
}

// The module's one function; null when it cannot be opened (the log says why):
// files then keep their raw ID3 tags only.
decltype(&tb_read_container_tags) ContainerTagReader() {
  static const auto reader = [] {
    struct {
      decltype(&tb_read_container_tags) read = nullptr;
    } table;
    const LibrarySymbol symbols[] = {{"tb_read_container_tags", &table.read}};
    // Beside the program, by its full path: the program has no run path.
    const std::string exe = desktop::ExecutablePath();
    if (!exe.empty()) {
      const std::string path = exe.substr(0, exe.rfind('/') + 1) + "lib/" TB_TAGLIB_MODULE;
      if (::access(path.c_str(), F_OK) == 0) return OpenLibrarySymbols(path.c_str(), symbols, 1, "AUDIO") ? table.read : nullptr;
    }
    // The tests, elsewhere in the build folder, by their run or library path.
    return OpenLibrarySymbols(TB_TAGLIB_MODULE, symbols, 1, "AUDIO") ? table.read : nullptr;
  }();
  return reader;
}

void TakeContainerTag(void* context, unsigned kind, const char* data, std::size_t size) {
  auto& out = *static_cast<std::map<DWORD, std::string>*>(context);
  // The block at the file's start wins over one inside a RIFF chunk.
  if (kind == BASS_TAG_ID3V2 && (out.count(BASS_TAG_ID3V2) || size > kMaxId3v2)) return;
  out[kind] = std::string(data, size);
}

}  // namespace

void ReadFileTags(const std::string& path, std::map<DWORD, std::string>& out) {
  ReadRawId3(path, out);
  if (const auto read = ContainerTagReader()) read(path.c_str(), &TakeContainerTag, &out);
}

}  // namespace audiolib
