// The information texts: every tag text from media made by ffmpeg in each
// container, the ID3v1 and station fall-backs, formats, durations, location
// and the times, spoken and shown.
#include "player/info_texts.h"

#include <gtest/gtest.h>

#include "core/player_state.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "player/info_commands.h"
#include "tests/player/tags_fixtures.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

using namespace tagtest;
using namespace std::string_literals;

namespace {

using tagtest::List;

NowPlaying Channel() {
  NowPlaying now;
  now.has_channel = now.has_output = true;
  now.info_ok = true;
  now.freq = 44100;
  now.chans = 2;
  now.flags = BASS_SAMPLE_FLOAT;
  return now;
}

class OpenedMedia : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = new std::string(testenv::MakeTempDir("media")); }
  void SetUp() override { EnsureAudio(); }
  void TearDown() override {
    if (PlayerState.tag_channel) BASS_StreamFree(PlayerState.tag_channel);
    PlayerState = PlayerStateRecord{};
    Playlist.clear();
  }
  // Opens a file as the player holds an item: the decoding stream is the tag
  // channel and, for these tests, the output too.
  void Open(const std::string& path) {
    const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(s, 0u) << path << ": " << BASS_ErrorGetCode();
    PlayerState.tag_channel = PlayerState.output_stream = s;
    Playlist = {std::wstring(path.begin(), path.end())};
    PlayerState.current_index = 0;
  }
  void Close() {
    BASS_StreamFree(PlayerState.tag_channel);
    PlayerState = PlayerStateRecord{};
  }
  static std::string* dir_;
};
std::string* OpenedMedia::dir_ = nullptr;

TEST_F(OpenedMedia, EveryTagTextInEveryContainer) {
  struct Container {
    const char* file;
    const char* options;
    const wchar_t* year;
    const wchar_t* comment;
  } containers[] = {
      // ffmpeg stores an MP3's comment as TXXX "comment", which is not read.
      {"v23.mp3", "-c:a libmp3lame -id3v2_version 3", L"Year: 2021", L"No comment"},
      {"v24.mp3", "-c:a libmp3lame -id3v2_version 4", L"Year: 2021", L"No comment"},
      {"vorbis.ogg", "-c:a libvorbis", L"Year: 2021", L"Comment: Nice"},
      {"opus.opus", "-c:a libopus", L"Year: 2021", L"Comment: Nice"},
      {"flac.flac", "-c:a flac", L"Year: 2021", L"Comment: Nice"},
      {"mp4.m4a", "-c:a aac", L"Year: 2021", L"Comment: Nice"},
      // ffmpeg writes WMA's date and comment as attributes "date" and
      // "Description", which the audio library's list leaves out.
      {"asf.wma", "-c:a wmav2", L"No year", L"No comment"},
  };
  const std::string meta =
      " -metadata title=Song -metadata artist=Band -metadata album=Record -metadata date=2021"
      " -metadata track=3/12 -metadata genre=Jazz -metadata comment=Nice";
  for (const Container& c : containers) {
    SCOPED_TRACE(c.file);
    const std::string path = *dir_ + "/" + c.file;
    ASSERT_TRUE(MakeMedia(path, std::string(c.options) + meta));
    Open(path);
    const NowPlaying now = ReadNowPlayingTags();
    ASSERT_TRUE(now.has_channel);
    const TitleText title = BuildTitleText(now);
    EXPECT_EQ(title.text, L"Band - Song");
    EXPECT_EQ(title.kind, TitleKind::Found);
    EXPECT_EQ(BuildSpokenTag(now, TagField::Artist), L"Artist: Band");
    EXPECT_EQ(BuildShownTag(now, TagField::Artist), L"Band");
    EXPECT_EQ(BuildSpokenTag(now, TagField::Album), L"Album: Record");
    EXPECT_EQ(BuildSpokenTag(now, TagField::Year), c.year);
    EXPECT_EQ(BuildSpokenTag(now, TagField::Track), L"Track: 3/12");
    EXPECT_EQ(BuildShownTag(now, TagField::Track), L"3/12");
    EXPECT_EQ(BuildSpokenTag(now, TagField::Genre), L"Genre: Jazz");
    EXPECT_EQ(BuildShownTag(now, TagField::Genre), L"Jazz");
    EXPECT_EQ(BuildSpokenTag(now, TagField::Comment), c.comment);
    Close();
  }
}

TEST_F(OpenedMedia, WrittenId3v2AndId3v1TagsOfARealFile) {
  const std::string tone = *dir_ + "/bare.mp3";
  ASSERT_TRUE(MakeMedia(tone, "-c:a libmp3lame -id3v2_version 0 -map_metadata -1"));
  const std::string audio = testenv::ReadFile(tone);

  // ID3v1 alone answers every field; the title's padding goes.
  const std::string v1 = *dir_ + "/v1.mp3";
  ASSERT_TRUE(testenv::WriteFile(v1, audio + Id3v1("Song   ", "Band", "Record", "1999", "Nice", 7, 17)));
  Open(v1);
  NowPlaying now = ReadNowPlayingTags();
  EXPECT_EQ(BuildTitleText(now).text, L"Band - Song");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Album), L"Album: Record");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Year), L"Year: 1999");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Track), L"Track: 7");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Genre), L"Genre: Rock");
  EXPECT_EQ(BuildShownTag(now, TagField::Comment), L"Nice");
  Close();

  // ID3v2 frames in UTF-16 with a comment description, in front of an
  // ID3v1 record whose fields fill in only what the frames lack.
  const std::string frames = Frame(3, "TIT2", Text(1, "\xFF\xFE" "T\0\xE9\0"s)) +
                             Frame(3, "COMM", Text(1, "eng\xFF\xFE" "d\0\0\0\xFF\xFE" "O\0K\0"s)) +
                             Frame(3, "TDRC", Text(3, "2004-05-06"));
  const std::string both = *dir_ + "/both.mp3";
  ASSERT_TRUE(testenv::WriteFile(both, Tag(3, frames) + audio + Id3v1("", "Band", "Record", "1999", "v1", 0, 255)));
  Open(both);
  now = ReadNowPlayingTags();
  EXPECT_EQ(BuildTitleText(now).text, L"Band - T\u00e9");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Comment), L"Comment: OK");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Year), L"Year: 2004-05-06");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Album), L"Album: Record");
  EXPECT_EQ(BuildSpokenTag(now, TagField::Genre), L"No genre");
}

TEST_F(OpenedMedia, FormatOfTheSourceAndItsBitrate) {
  struct Case {
    const char* file;
    const char* options;
    const wchar_t* spoken;
    const wchar_t* shown;
  } cases[] = {
      // Playback is float; a 16-bit file still says 16-bit.
      {"s16.wav", "-c:a pcm_s16le", L"16-bit, 44100 Hz, stereo", L"Unknown bitrate"},
      {"s24.wav", "-c:a pcm_s24le -ac 1", L"24-bit, 44100 Hz, mono", L"Unknown bitrate"},
      {"f32.wav", "-c:a pcm_f32le", L"32-bit, 44100 Hz, stereo", L"Unknown bitrate"},
      {"cbr.mp3", "-c:a libmp3lame -b:a 128k", L"128 kbps, 44100 Hz, stereo", L"128 kbps, 44100 Hz, Stereo"},
  };
  for (const Case& c : cases) {
    const std::string path = *dir_ + "/" + c.file;
    ASSERT_TRUE(MakeMedia(path, c.options));
    Open(path);
    const NowPlaying now = ReadNowPlayingTags();
    EXPECT_EQ(BuildSpokenFormat(now), c.spoken) << c.file;
    EXPECT_EQ(BuildBitrateText(now), c.shown) << c.file;
    EXPECT_EQ(BuildDurationText(now), L"0:01") << c.file;  // the channel's own length
    Close();
  }
}

TEST(InfoTexts, TitleFallbacks) {
  NowPlaying artist_only = Channel();
  const std::string artist_list = List({"ARTIST=Band"});
  artist_only.tags.ogg = artist_list.c_str();
  EXPECT_EQ(BuildTitleText(artist_only).text, L"Band");

  // An empty TITLE tag gives way to the ID3v1 title without its padding.
  NowPlaying v1 = Channel();
  const std::string empty_title = List({"TITLE="});
  const std::string record = Id3v1("Song                       ", "", "", "", "", 0, 255);
  v1.tags.ogg = empty_title.c_str();
  v1.tags.id3v1 = record;
  EXPECT_EQ(BuildTitleText(v1).text, L"Song");

  // A stream's title wins over the file tags.
  NowPlaying stream = Channel();
  const std::string tags = List({"TITLE=File", "ARTIST=Other"});
  const std::string icy = List({"icy-name:Radio One"});
  const std::string meta = "StreamTitle='Artist - Song';";
  stream.tags.ogg = tags.c_str();
  stream.tags.icy = icy.c_str();
  stream.tags.meta = meta.c_str();
  EXPECT_EQ(BuildTitleText(stream).text, L"Artist - Song");

  NowPlaying none = Channel();
  EXPECT_EQ(BuildTitleText(none).kind, TitleKind::NoTitle);
  EXPECT_EQ(BuildTitleText(none).text, L"No title");
  EXPECT_EQ(BuildTitleText(NowPlaying{}).kind, TitleKind::NothingPlaying);
}

TEST(InfoTexts, StationGenreAndTrackFallbacks) {
  NowPlaying station = Channel();
  const std::string icy = List({"icy-name:Radio One"});
  station.tags.icy = icy.c_str();
  EXPECT_EQ(BuildSpokenTag(station, TagField::Album), L"Station: Radio One");
  EXPECT_EQ(BuildShownTag(station, TagField::Album), L"Radio One");
  EXPECT_EQ(BuildSpokenTag(station, TagField::Year), L"No year");

  struct Genre {
    int byte;
    const wchar_t* spoken;
    const wchar_t* shown;
  } genres[] = {{17, L"Genre: Rock", L"Rock"},
                {50, L"Genre: Darkwave", L"50"},
                {100, L"No genre", L"100"},
                {191, L"No genre", L"191"},
                {192, L"No genre", L"No genre"},
                {255, L"No genre", L"No genre"}};
  for (const Genre& g : genres) {
    const std::string record = Id3v1("", "", "", "", "", 0, g.byte);
    NowPlaying now = Channel();
    now.tags.id3v1 = record;
    EXPECT_EQ(BuildSpokenTag(now, TagField::Genre), g.spoken) << g.byte;
    EXPECT_EQ(BuildShownTag(now, TagField::Genre), g.shown) << g.byte;
  }
  const std::string track7 = Id3v1("", "", "", "", "c", 7, 0);
  const std::string track0 = Id3v1("", "", "", "", "c", 0, 0);
  NowPlaying now = Channel();
  now.tags.id3v1 = track7;
  EXPECT_EQ(BuildSpokenTag(now, TagField::Track), L"Track: 7");
  now.tags.id3v1 = track0;
  EXPECT_EQ(BuildSpokenTag(now, TagField::Track), L"No track number");
  EXPECT_EQ(BuildShownTag(now, TagField::Track), L"No track");
  // DESCRIPTION stands in for COMMENT, TRACK for TRACKNUMBER, YEAR for DATE.
  const std::string list = List({"DESCRIPTION=About", "TRACK=4", "YEAR=1988"});
  NowPlaying other = Channel();
  other.tags.ogg = list.c_str();
  EXPECT_EQ(BuildShownTag(other, TagField::Comment), L"About");
  EXPECT_EQ(BuildShownTag(other, TagField::Track), L"4");
  EXPECT_EQ(BuildShownTag(other, TagField::Year), L"1988");
}

TEST(InfoTexts, DurationsAndTimes) {
  struct Case {
    double length;
    const wchar_t* spoken;
  } cases[] = {{3725.9, L"Duration: 1 hour, 2 minutes, 5 seconds"},
               {7261, L"Duration: 2 hours, 1 minute, 1 second"},
               {60, L"Duration: 1 minute, 0 seconds"},
               {59.9, L"Duration: 59 seconds"}};
  for (const Case& c : cases) {
    NowPlaying now = Channel();
    now.engine_active = true;
    now.length = c.length;
    EXPECT_EQ(BuildSpokenDuration(now), c.spoken) << c.length;
  }
  // French takes the singular for 0 and 1.
  InitTranslations();
  SetLanguage("fr");
  const Case french[] = {{3722, L"Dur\u00e9e : 1 heure, 2 minutes, 2 secondes"},
                         {61, L"Dur\u00e9e : 1 minute, 1 seconde"},
                         {0.5, L"Dur\u00e9e : 0 seconde"}};
  for (const Case& c : french) {
    NowPlaying now = Channel();
    now.engine_active = true;
    now.length = c.length;
    EXPECT_EQ(BuildSpokenDuration(now), c.spoken) << c.length;
  }
  SetLanguage("en");
  NowPlaying past = Channel();
  past.engine_active = true;
  past.length = 100;
  past.position = 130;
  EXPECT_EQ(BuildRemainingText(past), L"0:00");
  EXPECT_EQ(BuildElapsedText(past), L"2:10");
  EXPECT_EQ(BuildTotalText(past), L"1:40");

  NowPlaying live = Channel();
  live.engine_active = true;  // a live stream: no length
  live.entry_valid = true;
  live.entry = L"HTTPS://radio.example/stream";
  EXPECT_EQ(BuildSpokenDuration(live), L"Live stream");
  live.engine_active = false;
  EXPECT_EQ(BuildDurationText(live), L"Unknown duration");
  live.entry = L"/music/file.ogg";
  EXPECT_EQ(BuildSpokenDuration(live), L"Unknown duration");

  // A video holds the item: no audio channel at all.
  NowPlaying video;
  video.entry_valid = true;
  video.entry = L"/films/a film.mkv";
  EXPECT_EQ(BuildTitleText(video).text, L"Nothing playing");
  EXPECT_EQ(BuildSpokenTag(video, TagField::Genre), L"Nothing playing");
  EXPECT_EQ(BuildSpokenFormat(video), L"Nothing playing");
  EXPECT_EQ(BuildSpokenDuration(video), L"Nothing playing");
  EXPECT_EQ(BuildBitrateText(video), L"Nothing playing");
  EXPECT_EQ(BuildElapsedText(video), L"");
  EXPECT_EQ(BuildRemainingText(video), L"");
  EXPECT_EQ(BuildTotalText(video), L"");
  EXPECT_EQ(BuildSpokenLocation(video), L"Filename: a film.mkv");
}

TEST(InfoTexts, FormatForms) {
  NowPlaying now = Channel();
  now.info_ok = false;
  EXPECT_EQ(BuildSpokenFormat(now), L"Cannot get info");
  now = Channel();
  now.chans = 6;
  now.origres = 0;  // lossy, no bitrate known: the float stream says 32-bit
  EXPECT_EQ(BuildSpokenFormat(now), L"32-bit, 44100 Hz, multi-channel");
  const std::string icy = List({"icy-br:64"});
  now.tags.icy = icy.c_str();
  EXPECT_EQ(BuildSpokenFormat(now), L"64 kbps, 44100 Hz, multi-channel");
  now.bitrate = 95.6f;
  EXPECT_EQ(BuildSpokenFormat(now), L"95 kbps, 44100 Hz, multi-channel");
  EXPECT_EQ(BuildBitrateText(now), L"96 kbps, 44100 Hz, Multi-channel");
  now.chans = 1;
  now.flags = 0;
  now.bitrate = 0;
  now.tags.icy = nullptr;
  now.origres = 8;
  EXPECT_EQ(BuildSpokenFormat(now), L"8-bit, 44100 Hz, mono");
}

TEST(InfoTexts, LocationTexts) {
  NowPlaying now;
  now.entry_valid = true;
  now.entry = L"https://radio.example/live";
  EXPECT_EQ(BuildSpokenLocation(now), L"URL: https://radio.example/live");
  EXPECT_EQ(BuildLocationText(now), L"https://radio.example/live");
  now.entry = L"/music/odd\\name.flac";
  EXPECT_EQ(BuildSpokenLocation(now), L"Filename: odd\\name.flac");
  EXPECT_EQ(BuildLocationText(now), L"odd\\name.flac");

  // No current entry: the viewer's text stays English in French too.
  InitTranslations();
  SetLanguage("fr");
  const std::wstring shown = BuildLocationText(NowPlaying{});
  const std::wstring spoken = BuildSpokenLocation(NowPlaying{});
  const std::wstring duration = BuildSpokenDuration(NowPlaying{});
  SetLanguage("en");
  EXPECT_EQ(shown, L"Nothing playing");
  EXPECT_EQ(spoken, L"Aucune lecture en cours");
  EXPECT_EQ(duration, L"Aucune lecture en cours");
}

TEST_F(OpenedMedia, CommandsSpeakWithInterrupt) {
  testposts::SpeechCapture speech;
  InfoTitleCommand(0, 0);
  EXPECT_EQ(speech.Said(), "! Nothing playing\n");
  SpeakElapsedCommand(0, 0);  // nothing open: silent
  EXPECT_EQ(speech.Said(), "");
  const std::string path = *dir_ + "/speak.ogg";
  ASSERT_TRUE(MakeMedia(path, "-c:a libvorbis -metadata title=Song -metadata genre=Jazz"));
  Open(path);
  InfoTitleCommand(0, 0);
  InfoGenreCommand(0, 0);
  EXPECT_EQ(speech.Said(), "! Song, Genre: Jazz\n");
  InfoLocationCommand(0, 0);
  EXPECT_EQ(speech.Said(), "! Filename: speak.ogg\n");
  EXPECT_EQ(GetTitleText(), L"Song");
}

}  // namespace
