// The one table of extensions: each use reads its own column, and the
// columns keep the places where their lists differ.
#include "core/media_extensions.h"

#include <gtest/gtest.h>

#include <string>

TEST(MediaExtensions, EachUseKeepsItsOwnList) {
  const struct {
    unsigned use;
    std::size_t count;
  } columns[] = {{kMediaScanned, 17}, {kMediaClipboardVideo, 17}, {kMediaVideoEngine, 15},
                 {kMediaMidi, 4},     {kMediaPlaylist, 3},        {kMediaRegistered, 49}};
  for (const auto& c : columns) EXPECT_EQ(MediaExtensionsFor(c.use).size(), c.count) << c.use;

  const struct {
    const wchar_t* extension;
    unsigned uses;
  } rows[] = {
      {L".MP3", kMediaScanned | kMediaRegistered},  // any case
      {L".aif", kMediaRegistered},                   // registered, yet no scan finds it
      {L".mp4", kMediaClipboardVideo | kMediaRegistered},  // played by the audio engine
      {L".mkv", kMediaClipboardVideo | kMediaVideoEngine | kMediaRegistered},
      {L".rmvb", kMediaClipboardVideo | kMediaVideoEngine},  // never registered
      {L".kar", kMediaMidi | kMediaRegistered},
      {L".M3U8", kMediaPlaylist | kMediaRegistered},
      {L".txt", 0},
      {L"", 0},
  };
  for (const auto& r : rows) {
    for (unsigned use = 1; use <= kMediaRegistered; use <<= 1)
      EXPECT_EQ(HasMediaUse(r.extension, use), (r.uses & use) != 0) << std::wstring(r.extension).size() << " " << use;
  }
  EXPECT_TRUE(IsPlaylistFile(L"/a/list.PLS"));
  EXPECT_FALSE(IsPlaylistFile(L"/a.pls/list"));
  // Registration claims them in the table's order.
  EXPECT_EQ(MediaExtensionsFor(kMediaRegistered).front(), ".mp3");
}
