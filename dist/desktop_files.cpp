// Writes the installed copy's desktop entry and AppStream file at install
// time, from the same file-type table the program registers with:
//   tb_desktop_files EXECUTABLE ENTRY_OUT METAINFO_TEMPLATE METAINFO_OUT
// The template's @MEDIATYPES@ becomes one <mediatype> line per MIME type.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "settings/file_types.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s EXECUTABLE ENTRY_OUT METAINFO_TEMPLATE METAINFO_OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::string metainfo(std::istreambuf_iterator<char>(in), {});
  const std::string marker = "@MEDIATYPES@";
  const auto at = metainfo.find(marker);
  if (!in.is_open() || at == std::string::npos) {
    std::fprintf(stderr, "%s: no %s in %s\n", argv[0], marker.c_str(), argv[3]);
    return 1;
  }
  std::string types;
  for (const std::string& t : AllFileMimeTypes()) types += "    <mediatype>" + t + "</mediatype>\n";
  if (!types.empty()) types.pop_back();  // the template's line keeps its own end
  metainfo.replace(at, marker.size(), types.substr(4));
  if (!Write(argv[2], DesktopEntryText(argv[1], true)) || !Write(argv[4], metainfo)) {
    std::fprintf(stderr, "%s: could not write the files\n", argv[0]);
    return 1;
  }
  return 0;
}
