// Fuzzes the ID3v1 record reader on the input's last 128 bytes (marked as a
// record) and on the input as it stands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/tags.h"
#include "tests/fuzz/player/fuzz_props.h"

namespace {

// Runs every field reader on one view, which may be any length, and checks the bounds each result
// must keep.
void Check(std::string_view record) {
  const struct {
    std::size_t offset, width;
  } fields[] = {{3, 30}, {33, 30}, {63, 30}, {93, 4}, {97, 30}};
  for (const auto& f : fields) {
    const std::string v = Id3v1Field(record, f.offset, f.width);
    FUZZ_CHECK(v.size() <= f.width);
    FUZZ_CHECK(v.find('\0') == std::string::npos);
    // Results hold no NUL and end in no blank, within the field's width.
    FUZZ_CHECK(v.empty() || v.back() != ' ');
  }
  // An offset past any 128-byte record must give an empty field.
  FUZZ_CHECK(Id3v1Field(record, 200, 30).empty());
  const int track = Id3v1Track(record);
  FUZZ_CHECK(track >= 0 && track <= 255);
  // When a track number is present, it takes two of the comment's 30 bytes, so the comment holds
  // at most 28.
  FUZZ_CHECK(Id3v1Comment(record).size() <= (track ? 28u : 30u));
  const int genre = Id3v1Genre(record);
  FUZZ_CHECK(genre >= -1 && genre <= 255);
  FUZZ_CHECK((Id3v1GenreName(genre) != nullptr) == (genre >= 0 && genre < 80));
  // A genre of -1 happens exactly when the bytes are not taken as a record.
  FUZZ_CHECK(IsId3v1Record(record) == (genre >= 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  if (size >= 128) {
    std::string record(bytes.substr(size - 128));
    // Stamping the marker on the last 128 bytes makes the reader take them as a record.
    record.replace(0, 3, "TAG");
    Check(record);
  }
  return 0;
}
