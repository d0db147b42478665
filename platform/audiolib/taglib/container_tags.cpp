// The TagLib module: tag lists as key=value lists, Vorbis comments with every
// field as it is stored, the other kinds under TagLib's common names (TITLE,
// ARTIST, ALBUM, DATE, TRACKNUMBER, GENRE, COMMENT, ...).
#include "platform/audiolib/container_tags.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/aifffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/rifffile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <string>

#include "platform/audiolib/bass.h"

namespace {

// Appends one entry and its terminating NUL: key "TITLE" with value "Hey" adds "TITLE=Hey\0", and
// a value "a\0b" keeps only "TITLE=a".
void AddEntry(std::string& list, const std::string& key, const std::string& value) {
  // A key=value list is NUL-separated: a NUL inside a value would cut it.
  std::string entry = key + "=" + value;
  entry.erase(std::find(entry.begin(), entry.end(), '\0'), entry.end());
  list += entry;
  list += '\0';
}

// The extra NUL closes the list, so two entries read "A=1\0B=2\0\0". An empty list stays empty,
// and Out::Put then sends nothing.
void Finish(std::string& list) {
  if (!list.empty()) list += '\0';
}

// Gives one entry per value, so a key with two values, such as two ARTIST values, yields two
// entries under the same key, in the map's order. Keys and values go out as UTF-8.
std::string FromProperties(const TagLib::PropertyMap& props) {
  std::string list;
  for (const auto& [key, values] : props)
    for (const auto& v : values) AddEntry(list, key.to8Bit(true), v.to8Bit(true));
  Finish(list);
  return list;
}

// Takes the field names as the comment stores them, not TagLib's common names. A null comment
// gives an empty list.
std::string FromXiph(const TagLib::Ogg::XiphComment* xc) {
  std::string list;
  if (!xc) return list;
  for (const auto& [key, values] : xc->fieldListMap())
    for (const auto& v : values) AddEntry(list, key.to8Bit(true), v.to8Bit(true));
  Finish(list);
  return list;
}

// Pairs the caller's sink with its context pointer, which is handed back on every call. A kind
// whose list came out empty never reaches the sink.
struct Out {
  TbContainerTagSink sink;
  void* context;
  void Put(unsigned kind, const std::string& list) const {
    if (!list.empty()) sink(context, kind, list.data(), list.size());
  }
  // Rendered output under 10 bytes, shorter than an ID3v2 header, is not passed on.
  void PutId3v2(const TagLib::ByteVector& raw) const {
    if (raw.size() >= 10) sink(context, BASS_TAG_ID3V2, raw.data(), raw.size());
  }
};

}  // namespace

// Reads tags only, without audio properties. A file TagLib cannot open or validate makes no sink
// call. The first type that matches picks the branch, so each file sends at most one list kind,
// plus the ID3v2 block for WAV and AIFF.
extern "C" __attribute__((visibility("default"))) void tb_read_container_tags(const char* path, TbContainerTagSink sink,
                                                                               void* context) {
  const Out out{sink, context};
  TagLib::FileRef ref(path, false);
  TagLib::File* file = ref.file();
  if (!file || !file->isValid()) return;
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (f->hasXiphComment()) out.Put(BASS_TAG_OGG, FromXiph(f->xiphComment()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    out.Put(BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    out.Put(BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    out.Put(BASS_TAG_OGG, FromXiph(f->tag()));
  } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (f->tag()) out.Put(BASS_TAG_MP4, FromProperties(f->tag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (f->tag()) out.Put(BASS_TAG_WMA, FromProperties(f->tag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
    if (f->hasAPETag()) out.Put(BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
    if (f->hasAPETag()) out.Put(BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
    // MPEG files send only their APE tag here.
    if (f->hasAPETag()) out.Put(BASS_TAG_APE, FromProperties(f->APETag()->properties()));
  } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (f->hasInfoTag()) out.Put(BASS_TAG_RIFF_INFO, FromProperties(f->InfoTag()->properties()));
    // A WAV file can send two blocks: its INFO list and its ID3v2 chunk, re-rendered by TagLib.
    if (f->hasID3v2Tag()) out.PutId3v2(f->ID3v2Tag()->render());
  } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (f->hasID3v2Tag()) out.PutId3v2(f->tag()->render());
  }
}
