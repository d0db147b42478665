// How the Podcasts dialog's download commands name the files of episodes:
// remote titles made into safe file names, and names chosen so that a
// second episode of the same title, or another feed's "Episode 1", never
// passes for one already downloaded.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "online/download_manager.h"
#include "online/podcast_formats.h"

// "/", "\", ":", "*", "?", double quote, "<", ">" and "|" become "_"; blanks
// and periods at the end go; then control characters and a leading "." become
// "_", and the name is cut to 200 bytes of UTF-8 at a character boundary (a
// Linux name holds 255 bytes with " (n)", the extension and ".part").
std::wstring SanitizeFileName(std::wstring_view text);

// The folder downloads go to, ending in "/": Settings.Downloads.Path, else
// the desktop's Downloads folder; with OrganizeByFeed and a current
// subscription still listed, its cleaned name below that (created, one
// level). Empty when neither folder is known.
std::wstring DownloadTargetFolder(const std::vector<PodcastSubscription>& subscriptions, int currentSubscriptionId);

// One download command's naming: the entries to hand to the manager and the
// count of episodes found already downloaded.
struct EpisodeNaming {
  std::vector<EpisodeDownload> downloads;
  int skipped = 0;
  int downloading = 0;  // of those skipped: queued or active already
  std::set<std::wstring> names;  // given out in this run
};
// Tries "Title.ext", "Title (2).ext", ...: a file there that names this URL
// in its origin attribute, or names none, means the episode is downloaded; a
// name given out in this run, one a queued or active download will write
// (`pending`), or a file naming another URL is taken, and the next is tried.
// A link ending in ".part" gives ".mp3": no episode's file may look like the
// unfinished file of another's download.
void NameEpisodeDownload(const PodcastEpisode& episode, const std::wstring& folder,
                         const std::vector<std::wstring>& pending, EpisodeNaming& naming);
