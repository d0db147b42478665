// The one chapter list of the process: filled from the playing item's tags
// (Vorbis-style CHAPTERnnn comments, else ID3v2 CHAP frames) or set from
// outside (a podcast's chapters file), and stepped through by the seek keys.
// Owned by the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Chapter {
  double start_seconds = 0;
  std::wstring title;
};

// Readers on the raw texts; both never return an empty title.
// list: a key=value list (NUL-terminated strings ended by an empty one).
std::vector<Chapter> ParseVorbisChapters(const char* list);
// block: an ID3v2 tag block bounded by the bytes held; sorted by start.
std::vector<Chapter> ParseId3v2Chapters(std::string_view block);
// "00:05:30.500", "1:30", "90.5": seconds, whatever the C locale says; 0
// when no pattern fits.
double ParseChapterTime(std::string_view text);

const std::vector<Chapter>& GetChapters();
bool HasChapters();

// Refills the list from a channel's tags, unless a list set for the item now
// opening must be kept.
void ReloadChapters(std::uint32_t channel);
void ReadVorbisChapters(std::uint32_t channel);
void ReadId3v2Chapters(std::uint32_t channel);

// Replaces the list. A non-empty list survives the next reload only when that
// reload is for `item` (a playlist entry); an empty item means the first
// playlist entry, the one the caller is about to start.
void SetChapters(const std::vector<Chapter>& list, const std::wstring& item = {});

// Where a chapter step goes, from the list and the position alone.
struct ChapterStep {
  bool moved = false;
  double seek_to = 0;
  int announce = -1;       // index of the chapter to announce, -1 none
  bool beginning = false;  // announce "Beginning"
};
ChapterStep NextChapterStep(const std::vector<Chapter>& chapters, double position);
ChapterStep PreviousChapterStep(const std::vector<Chapter>& chapters, double position);
// "Chapter 2: Title" (translated prefix; no ": " part without a title).
std::wstring ChapterAnnouncement(const std::vector<Chapter>& chapters, int index);

// Move to the next or previous chapter and announce it; true when moved.
bool NextChapter();
bool PreviousChapter();

// MSG_STREAM_DOWNLOADED: a stream whose chapters were not readable while it
// downloaded gets them now.
void OnStreamDownloaded();
