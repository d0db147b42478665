// The YouTube dialog's behaviour without its window: what a submitted text
// does, Load More and the background load with the dialog's messages, and
// downloads, against a fake yt-dlp whose search answers as many results as
// it is asked for (up to a limit the test sets).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/video_engine_ops.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/wait.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_dialog.h"
#include "youtube/youtube_download.h"
#include "youtube/youtube_playback.h"
#include "youtube/ytdlp.h"

namespace {

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Answers "ytsearchN:query" with min(N, available) results v000, v001, ...;
// with `gated`, each answer waits for the file "go-<query>".
testenv::FakeYtdlpOptions SearchAnswers(int available, bool gated = false, bool idsByQuery = false) {
  testenv::FakeYtdlpOptions o;
  o.script = "q=''; for a in \"$@\"; do q=\"$a\"; done\n";
  if (gated) o.script += "while [ ! -e \"$d/go-${q#*:}\" ]; do sleep 0.01; done\n";
  o.script += idsByQuery ? "p=${q#*:}\n" : "p=v\n";
  o.script += "n=${q#ytsearch}; n=${n%%:*}; [ \"$n\" -gt " + std::to_string(available) + " ] && n=" +
              std::to_string(available) + "\n";
  o.script += "i=0; while [ $i -lt $n ]; do printf '{\"id\": \"%s%03d\", \"title\": \"Title %d\", \"channel\": \"C\"}\\n' "
              "$p $i $i; i=$((i+1)); done\n";
  return o;
}

struct FakeWindow {
  int refreshes = 0;
  int selected = -1;
  std::vector<int> reselected;
};

class YouTubeDialogLogic : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    ResetYouTubeState();
    view_.window = &window_;
    view_.refresh = [](void* w) { ++static_cast<FakeWindow*>(w)->refreshes; };
    view_.select = [](void* w, int row) { static_cast<FakeWindow*>(w)->reselected.push_back(row); };
    view_.selection = [](void* w) { return static_cast<FakeWindow*>(w)->selected; };
    Open();
  }
  void TearDown() override {
    messages_.reset();
    SetYtdlpPath(L"");
    PlaybackTest::TearDown();
  }
  // The dialog opens: it takes its messages from now on.
  void Open() {
    messages_ = std::make_unique<DialogMessages>([this](unsigned msg, WPARAM, LPARAM lParam) {
      if (msg == MSG_YT_MORE_LOADED) OnYouTubeMoreLoaded(view_, lParam);
    });
    view_.handle = messages_->handle();
    OnYouTubeDialogOpened();
  }
  void Close() {
    messages_.reset();
    OnYouTubeDialogClosed();
  }
  void Use(const testenv::FakeYtdlp& fake) { SetYtdlpPath(Utf8ToWide(fake.path())); }
  static std::size_t Count() { return YouTubeDialog().results.size(); }
  static std::vector<std::string> Utf8(const std::vector<std::wstring>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(WideToUtf8(s));
    return out;
  }

  // What was said, once the queued speech has been flushed.
  std::string Spoken() {
    Pump();
    return PlaybackTest::Spoken();
  }
  FakeWindow window_;
  YouTubeDialogView view_;
  std::unique_ptr<DialogMessages> messages_;
};

TEST(YouTubeLinks, ParseTable) {
  struct Case {
    const wchar_t* text;
    const wchar_t* id;  // empty: none found
    bool playlist;
    bool channel;
  };
  const Case cases[] = {
      {L"https://www.youtube.com/watch?v=abc_-12&list=PLx9_y#t", L"PLx9_y", true, false},
      {L"https://www.youtube.com/watch?v=abc_-12&t=30", L"abc_-12", false, false},
      {L"https://www.youtube.com/watch?v=abc def", L"abc", false, false},
      {L"https://www.youtube.com/channel/UCabc/videos", L"UCabc", false, true},
      {L"https://www.youtube.com/@some.name?x=1", L"some.name", false, true},
      {L"https://youtu.be/dQw4w9WgXcQ?si=xyz", L"dQw4w9WgXcQ", false, false},
      {L"https://youtu.be/dQw#frag", L"dQw", false, false},
      {L"list", L"", false, false},
      {L"v=", L"", false, false},
      // Ids that could name another path or end a URL are no ids.
      {L"https://www.youtube.com/watch?v=../../x", L"", false, false},
      {L"https://youtu.be/a%2Fb", L"", false, false},
      {L"https://www.youtube.com/playlist?list=", L"", true, false},
  };
  for (const Case& c : cases) {
    std::wstring id = L"old";
    bool playlist = true;
    bool channel = true;
    EXPECT_EQ(ParseYouTubeUrl(c.text, id, playlist, channel), *c.id != 0) << WideToUtf8(c.text);
    EXPECT_EQ(id, c.id) << WideToUtf8(c.text);
    EXPECT_EQ(playlist, c.playlist) << WideToUtf8(c.text);
    EXPECT_EQ(channel, c.channel) << WideToUtf8(c.text);
  }
}

TEST(YouTubeDownloadNames, CleanedCutAndNeverEmpty) {
  const std::wstring cjk(200, L'\u4E2D');  // 600 bytes of UTF-8
  struct Case {
    std::wstring title;
    std::wstring name;
  };
  const Case cases[] = {
      {L"AC/DC: Live? Yes", L"AC DC  Live  Yes"},
      {L"What?", L"What"},
      {L"a*b\"c<d>e|f\\g", L"a b c d e f g"},
      {L"tab\there\x01", L"tabhere"},
      {L"   ", L"video"},
      {L"", L"video"},
      {L"???", L"video"},
      {L"100% pure", L"100% pure"},
      {L".hidden", L"_hidden"},
      {cjk, std::wstring(66, L'\u4E2D')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeDownloadFileName(c.title), c.name) << WideToUtf8(c.title);
    EXPECT_LE(WideToUtf8(MakeDownloadFileName(c.title)).size(), 200u);
  }
}

TEST_F(YouTubeDialogLogic, ASearchFillsTheListAndSaysHowManyAFailureEmptiesIt) {
  testenv::FakeYtdlp fake(SearchAnswers(50));
  Use(fake);
  ClearSpoken();
  SubmitYouTubeQuery(view_, L"a&b");
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch50:ab");
  ASSERT_EQ(Count(), 50u);
  EXPECT_EQ(YouTubeResultLine(YouTubeDialog().results[3]), L"Title 3 - C");
  EXPECT_TRUE(YouTubeCanLoadMore());
  EXPECT_EQ(window_.refreshes, 1);
  EXPECT_NE(Spoken().find("Searching"), std::string::npos);
  EXPECT_NE(Spoken().find("50 results"), std::string::npos);

  testenv::FakeYtdlp silent({""});
  Use(silent);
  ClearSpoken();
  SubmitYouTubeQuery(view_, L"nothing");
  EXPECT_EQ(Count(), 0u);
  EXPECT_FALSE(YouTubeCanLoadMore());
  EXPECT_EQ(window_.refreshes, 2);
  EXPECT_NE(Spoken().find("No results or search failed"), std::string::npos);
  // An empty text does nothing at all.
  SubmitYouTubeQuery(view_, L"");
  EXPECT_EQ(window_.refreshes, 2);
}

TEST_F(YouTubeDialogLogic, LinksListAPlaylistPlayAVideoAndSearchAChannel) {
  testenv::FakeYtdlp fake({"{\"id\": \"p1\", \"title\": \"One\"}\n{\"id\": \"p2\", \"title\": \"Two\"}\n"});
  Use(fake);
  SubmitYouTubeQuery(view_, L"https://www.youtube.com/watch?v=abc&list=PLabc");
  EXPECT_EQ(fake.LastArgs().back(), WideToUtf8(MakePlaylistUrl(L"PLabc")));
  EXPECT_EQ(Count(), 2u);
  EXPECT_FALSE(YouTubeCanLoadMore());
  EXPECT_NE(Spoken().find("Playlist loaded"), std::string::npos);

  // A video link empties the list and plays (from the cache here).
  const std::string cached = WideToUtf8(GetYouTubeCacheFolder()) + "/yt-vidlink.m4a";
  ASSERT_TRUE(testenv::WriteFile(cached, testenv::ReadFile(playtest::Tone("link.m4a", 3, "-c:a aac"))));
  WriteCacheMarker(L"vidlink");
  ClearSpoken();
  const int runs = fake.Runs();
  SubmitYouTubeQuery(view_, L"https://youtu.be/vidlink?si=share");
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(Spoken().find("Playing from cache"), std::string::npos);
  EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(cached));
  EXPECT_EQ(fake.Runs(), runs);

  testenv::FakeYtdlp search(SearchAnswers(3));
  Use(search);
  SubmitYouTubeQuery(view_, L"https://www.youtube.com/@chan");
  EXPECT_EQ(search.LastArgs().back(), "ytsearch50:https://www.youtube.com/@chan");
  EXPECT_EQ(Count(), 3u);
  ClearYouTubeCache();
}

TEST_F(YouTubeDialogLogic, LoadMoreThatBringsNothingSaysZeroAndDisablesTheButton) {
  testenv::FakeYtdlp fake(SearchAnswers(50));
  Use(fake);
  SubmitYouTubeQuery(view_, L"few");
  ASSERT_TRUE(YouTubeCanLoadMore());
  ClearSpoken();
  LoadMoreResults(view_);
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch100:few");
  EXPECT_EQ(Count(), 50u);
  EXPECT_NE(Spoken().find("Loading more"), std::string::npos);
  EXPECT_NE(Spoken().find("0 more loaded"), std::string::npos);
  EXPECT_FALSE(YouTubeCanLoadMore());
  // Without a token it does nothing.
  const int runs = fake.Runs();
  LoadMoreResults(view_);
  EXPECT_EQ(fake.Runs(), runs);
}

TEST_F(YouTubeDialogLogic, TheLastRowLoadsMoreInTheBackgroundOnceAndKeepsTheSelection) {
  testenv::FakeYtdlp fake(SearchAnswers(120, true));
  Use(fake);
  const std::string gate = fake.dir() + "/go-many";
  testenv::WriteFile(gate, "");
  SubmitYouTubeQuery(view_, L"many");
  ASSERT_EQ(Count(), 50u);
  std::remove(gate.c_str());

  ClearSpoken();
  StartAutoLoadMore(view_, 49);
  ASSERT_TRUE(testenv::WaitUntil([&] { return fake.Runs() == 2; }));
  // Again while it runs: nothing.
  StartAutoLoadMore(view_, 49);
  EXPECT_EQ(Occurrences(Spoken(), "Loading more"), 1);
  testenv::WriteFile(gate, "");
  ASSERT_TRUE(PumpUntil([&] { return Count() == 100u; }));
  EXPECT_EQ(fake.Runs(), 2);
  EXPECT_EQ(window_.reselected, std::vector<int>{49});
  EXPECT_NE(Spoken().find("50 more loaded"), std::string::npos);
  EXPECT_EQ(YouTubeDialog().results[50].videoId, L"v050");
  // The fetched count came back with the job: the next load asks for 150.
  StartAutoLoadMore(view_, 99);
  ASSERT_TRUE(PumpUntil([&] { return Count() == 120u; }));
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch150:many");
}

TEST_F(YouTubeDialogLogic, AJobOfAReplacedQueryOrAClosedDialogIsDroppedAndTheNextLoadWorks) {
  // Ids carry the query, so results of the wrong one would show.
  testenv::FakeYtdlp fake(SearchAnswers(200, true, true));
  Use(fake);
  testenv::WriteFile(fake.dir() + "/go-second", "");
  for (const bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "closed" : "new query");
    testenv::WriteFile(fake.dir() + "/go-first", "");
    SubmitYouTubeQuery(view_, L"first");
    std::remove((fake.dir() + "/go-first").c_str());
    const int runs = fake.Runs();
    StartAutoLoadMore(view_, 49);
    ASSERT_TRUE(testenv::WaitUntil([&] { return fake.Runs() == runs + 1; }));
    if (closeFirst) {
      Close();
      Open();
    }
    SubmitYouTubeQuery(view_, L"second");
    ASSERT_EQ(Count(), 50u);
    // The old job answers now, and is dropped.
    testenv::WriteFile(fake.dir() + "/go-first", "");
    ASSERT_TRUE(testenv::WaitUntil([] { return YouTubeLoadMoreWorkersRunning() == 0; }));
    Pump();
    EXPECT_EQ(Count(), 50u);
    EXPECT_EQ(YouTubeDialog().results.front().videoId, L"second000");
    EXPECT_TRUE(window_.reselected.empty());
    StartAutoLoadMore(view_, 49);
    ASSERT_TRUE(PumpUntil([&] { return Count() == 100u; }));
    EXPECT_EQ(YouTubeDialog().results.back().videoId, L"second099");
    window_.reselected.clear();
  }
}

TEST_F(YouTubeDialogLogic, DownloadsAreFoundByTheirExtensionAndNeverTakeAnotherVideosFile) {
  YouTubeDialog().results = {{L"id1", L"Song: Live", L"", L""}, {L"id2", L"Song: Live", L"", L""}, {L"", L"X", L"", L""}};
  window_.selected = 0;
  const std::string folder = WideToUtf8(GetYouTubeDownloadFolder());
  EXPECT_EQ(folder, desktop::HomeFolder() + "/Downloads/Tallowbrine/YouTube");
  for (const char* ext : {"m4a", "webm"}) {
    SCOPED_TRACE(ext);
    testenv::FakeYtdlp fake({"", "", ext});
    Use(fake);
    ClearSpoken();
    DownloadSelectedResult(view_);
    EXPECT_NE(Spoken().find(std::string("Downloaded: Song  Live.") + ext), std::string::npos);
    EXPECT_TRUE(testenv::Exists(folder + "/Song  Live." + ext));
    std::remove((folder + "/Song  Live." + ext).c_str());
  }
  testenv::FakeYtdlp mkv({"", "", "mkv"});
  Use(mkv);
  ClearSpoken();
  DownloadSelectedResult(view_);
  EXPECT_NE(Spoken().find("Download failed"), std::string::npos);
  std::remove((folder + "/Song  Live.mkv").c_str());

  // The same title again, from another video: its id goes into the name.
  testenv::FakeYtdlp m4a({"", "", "m4a"});
  Use(m4a);
  DownloadSelectedResult(view_);
  window_.selected = 1;
  ClearSpoken();
  DownloadSelectedResult(view_);
  EXPECT_NE(Spoken().find("Downloaded: Song  Live [id2].m4a"), std::string::npos);
  EXPECT_TRUE(testenv::Exists(folder + "/Song  Live.m4a"));
  EXPECT_TRUE(testenv::Exists(folder + "/Song  Live [id2].m4a"));
  window_.selected = 2;
  ClearSpoken();
  DownloadSelectedResult(view_);
  EXPECT_NE(Spoken().find("Cannot download this item"), std::string::npos);
  window_.selected = 7;
  const int runs = m4a.Runs();
  DownloadSelectedResult(view_);
  EXPECT_EQ(m4a.Runs(), runs);
}

}  // namespace

namespace {

int g_opened = 0;
bool g_shown = false;

TEST_F(YouTubeDialogLogic, CtrlYOpensOnlyWithYtdlpAndOnlyRaisesAnOpenDialog) {
  SetYouTubeDialogWindow({[] { return g_shown; }, [] { ++g_opened; }});
  SetYtdlpPath(L"");
  ShowYouTubeDialog();
  ASSERT_EQ(playtest::Boxes().size(), 1u);
  // The self-test's text, which says where the tool is looked for.
  EXPECT_EQ(playtest::Boxes()[0].rfind("YouTube|yt-dlp not found.", 0), 0u) << playtest::Boxes()[0];
  EXPECT_EQ(g_opened, 0);
  testenv::FakeYtdlp fake({""});
  Use(fake);
  ShowYouTubeDialog();
  EXPECT_EQ(g_opened, 1);
  g_shown = true;
  ShowYouTubeDialog();
  EXPECT_EQ(g_opened, 1);
  EXPECT_EQ(playtest::Boxes().size(), 1u);
  SetYouTubeDialogWindow({});
}

}  // namespace
