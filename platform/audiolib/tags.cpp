// Tags of local files. The raw ID3v2 block and the ID3v1 record are read
// from the file's own bytes, bounded by the file's size; container tags come
// from TagLib as key=value lists: Vorbis comments with every field as it is
// stored, the other kinds under TagLib's common names (TITLE, ARTIST, ALBUM,
// DATE, TRACKNUMBER, GENRE, COMMENT, ...).
#include <sys/stat.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/rifffile.h>
#include <taglib/aifffile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audiolib/internal.h"

namespace audiolib {

namespace {

constexpr uint64_t kMaxId3v2 = 64u << 20;  // larger blocks are not kept

void AddEntry(std::string& list, const std::string& key, const std::string& value) {
  // A key=value list is NUL-separated: a NUL inside a value would cut it.
  std::string entry = key + "=" + value;
  entry.erase(std::find(entry.begin(), entry.end(), '\0'), entry.end());
  list += entry;
  list += '\0';
}

bool Finish(std::string& list) {
  if (list.empty()) return false;
  list += '\0';
  return true;
}

std::string FromProperties(const TagLib::PropertyMap& props) {
  std::string list;
  for (const auto& [key, values] : props)
    for (const auto& v : values) AddEntry(list, key.to8Bit(true), v.to8Bit(true));
  Finish(list);
  return list;
}

std::string FromXiph(const TagLib::Ogg::XiphComment* xc) {
  std::string list;
  if (!xc) return list;
  for (const auto& [key, values] : xc->fieldListMap())
    for (const auto& v : values) AddEntry(list, key.to8Bit(true), v.to8Bit(true));
  Finish(list);
  return list;
}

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

void Put(std::map<DWORD, std::string>& out, DWORD kind, std::string list) {
  if (!list.empty()) out[kind] = std::move(list);
}

}  // namespace

void ReadFileTags(const std::string& path, std::map<DWORD, std::string>& out) {
  ReadRawId3(path, out);
  TagLib::FileRef ref(path.c_str(), false);
  TagLib::File* file = ref.file();
  if (!file || !file->isValid()) return;
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (f->hasXiphComment()) Put(out, BASS_TAG_OGG, FromXiph(f->xiphComment()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    Put(out, BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    Put(out, BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    Put(out, BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (f->tag()) Put(out, BASS_TAG_MP4, FromProperties(f->tag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (f->tag()) Put(out, BASS_TAG_WMA, FromProperties(f->tag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
    if (f->hasAPETag()) Put(out, BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
    if (f->hasAPETag()) Put(out, BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (f->hasAPETag()) Put(out, BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (f->hasInfoTag()) Put(out, BASS_TAG_RIFF_INFO, FromProperties(f->InfoTag()->properties()));
    if (f->hasID3v2Tag() && !out.count(BASS_TAG_ID3V2)) {
      const TagLib::ByteVector raw = f->ID3v2Tag()->render();
      if (raw.size() >= 10 && raw.size() <= kMaxId3v2) out[BASS_TAG_ID3V2] = std::string(raw.data(), raw.size());
    }
  } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (f->hasID3v2Tag() && !out.count(BASS_TAG_ID3V2)) {
      const TagLib::ByteVector raw = f->tag()->render();
      if (raw.size() >= 10 && raw.size() <= kMaxId3v2) out[BASS_TAG_ID3V2] = std::string(raw.data(), raw.size());
    }
  }
}

}  // namespace audiolib
