// The YouTube dialog's behaviour without its window: what a submitted text
// does, Load More and the background load with the dialog's messages, and
// downloads, against a fake yt-dlp whose search answers as many results as
// it is asked for (up to a limit the test sets).
#include <gtest/gtest.h>
#include <signal.h>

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
  // The tool's process group, by query, for tests that look for it after a kill.
  o.script += "echo $$ > \"$d/pid-${q#*:}\"\n";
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
    Close();
    SetYtdlpPath(L"");
    PlaybackTest::TearDown();
  }
  // The dialog opens: its jobs live as long as it does.
  void Open() {
    jobs_ = std::make_unique<Jobs>();
    view_.search = &jobs_->search;
    view_.more = &jobs_->more;
    view_.download = &jobs_->download;
    OnYouTubeDialogOpened();
  }
  void Close() {
    jobs_.reset();
    view_.search = view_.more = view_.download = nullptr;
    OnYouTubeDialogClosed();
  }
  // Enter in the edit field, then the answer delivered.
  void Submit(const std::wstring& text) {
    SubmitYouTubeQuery(view_, text);
    ASSERT_TRUE(PumpUntil([this] { return !jobs_->search.Running(); }));
  }
  void PressLoadMore() {
    LoadMoreResults(view_);
    ASSERT_TRUE(PumpUntil([this] { return !jobs_->search.Running(); }));
  }
  void PressDownload() {
    DownloadSelectedResult(view_);
    ASSERT_TRUE(PumpUntil([this] { return !jobs_->download.Running(); }));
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
  struct Jobs {
    DialogJob search, more, download;
  };
  std::unique_ptr<Jobs> jobs_;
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
  Submit(L"a&b");
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch50:ab");
  ASSERT_EQ(Count(), 50u);
  EXPECT_EQ(YouTubeResultLine(YouTubeDialog().results[3]), L"Title 3 - C");
  EXPECT_TRUE(YouTubeCanLoadMore());
  // Emptied at once, filled by the answer.
  EXPECT_EQ(window_.refreshes, 2);
  EXPECT_NE(Spoken().find("Searching"), std::string::npos);
  EXPECT_NE(Spoken().find("50 results"), std::string::npos);

  testenv::FakeYtdlp silent({""});
  Use(silent);
  ClearSpoken();
  Submit(L"nothing");
  EXPECT_EQ(Count(), 0u);
  EXPECT_FALSE(YouTubeCanLoadMore());
  EXPECT_EQ(window_.refreshes, 4);
  EXPECT_NE(Spoken().find("No results or search failed"), std::string::npos);
  // An empty text does nothing at all.
  Submit(L"");
  EXPECT_EQ(window_.refreshes, 4);
}

TEST_F(YouTubeDialogLogic, LinksListAPlaylistPlayAVideoAndSearchAChannel) {
  testenv::FakeYtdlp fake({"{\"id\": \"p1\", \"title\": \"One\"}\n{\"id\": \"p2\", \"title\": \"Two\"}\n"});
  Use(fake);
  Submit(L"https://www.youtube.com/watch?v=abc&list=PLabc");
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
  Submit(L"https://youtu.be/vidlink?si=share");
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(Spoken().find("Playing from cache"), std::string::npos);
  EXPECT_EQ(YouTubeCacheFileInUse(), Utf8ToWide(cached));
  EXPECT_EQ(fake.Runs(), runs);

  testenv::FakeYtdlp search(SearchAnswers(3));
  Use(search);
  Submit(L"https://www.youtube.com/@chan");
  EXPECT_EQ(search.LastArgs().back(), "ytsearch50:https://www.youtube.com/@chan");
  EXPECT_EQ(Count(), 3u);
  ClearYouTubeCache();
}

TEST_F(YouTubeDialogLogic, LoadMoreThatBringsNothingSaysZeroAndDisablesTheButton) {
  testenv::FakeYtdlp fake(SearchAnswers(50));
  Use(fake);
  Submit(L"few");
  ASSERT_TRUE(YouTubeCanLoadMore());
  ClearSpoken();
  PressLoadMore();
  EXPECT_EQ(fake.LastArgs().back(), "ytsearch100:few");
  EXPECT_EQ(Count(), 50u);
  EXPECT_NE(Spoken().find("Loading more"), std::string::npos);
  EXPECT_NE(Spoken().find("0 more loaded"), std::string::npos);
  EXPECT_FALSE(YouTubeCanLoadMore());
  // Without a token it does nothing.
  const int runs = fake.Runs();
  PressLoadMore();
  EXPECT_EQ(fake.Runs(), runs);
}

// At the end of the list a load that brings nothing new says so, as a
// search that finds nothing does, rather than leave "Loading more" unanswered.
TEST_F(YouTubeDialogLogic, ABackgroundLoadThatBringsNothingNewSaysNoResults) {
  testenv::FakeYtdlp fake(SearchAnswers(50));
  Use(fake);
  Submit(L"few");
  ASSERT_TRUE(YouTubeCanLoadMore());
  ClearSpoken();
  StartAutoLoadMore(view_, 49);
  ASSERT_TRUE(PumpUntil([&] { return Spoken().find("No results or search failed") != std::string::npos; })) << Spoken();
  EXPECT_EQ(Count(), 50u);
  EXPECT_EQ(Spoken().find("more loaded"), std::string::npos);
  EXPECT_LT(Spoken().find("Loading more"), Spoken().find("No results or search failed"));
}

TEST_F(YouTubeDialogLogic, TheLastRowLoadsMoreInTheBackgroundOnceAndKeepsTheSelection) {
  testenv::FakeYtdlp fake(SearchAnswers(120, true));
  Use(fake);
  const std::string gate = fake.dir() + "/go-many";
  testenv::WriteFile(gate, "");
  Submit(L"many");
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
    Submit(L"first");
    std::remove((fake.dir() + "/go-first").c_str());
    const int runs = fake.Runs();
    StartAutoLoadMore(view_, 49);
    ASSERT_TRUE(testenv::WaitUntil([&] { return fake.Runs() == runs + 1; }));
    if (closeFirst) {
      Close();
      Open();
    }
    Submit(L"second");
    ASSERT_EQ(Count(), 50u);
    // The old job answers now, and is dropped.
    testenv::WriteFile(fake.dir() + "/go-first", "");
    ASSERT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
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

// A tool that never answers holds only its worker: the dialog goes on taking
// its messages, a newer search kills the older run and its answer is the one
// shown, and closing the dialog kills the run under way.
TEST_F(YouTubeDialogLogic, ARunThatNeverEndsIsReplacedOrKilledAndTheDialogKeepsAnswering) {
  testenv::FakeYtdlp fake(SearchAnswers(60, true, true));
  Use(fake);
  auto groupOf = [&](const std::string& query) {
    std::string pid;
    EXPECT_TRUE(testenv::WaitUntil([&] { return !(pid = testenv::ReadFile(fake.dir() + "/pid-" + query)).empty(); }));
    return static_cast<pid_t>(std::stoi(pid));
  };
  auto gone = [](pid_t group) { return testenv::WaitUntil([group] { return kill(-group, 0) != 0; }); };
  ClearSpoken();
  SubmitYouTubeQuery(view_, L"stuck");
  const pid_t stuck = groupOf("stuck");
  // Another message for the dialog is answered while the tool runs.
  bool answered = false;
  DialogMessages other([&](unsigned, WPARAM, LPARAM) { answered = true; });
  PostDialogMessage(other.handle(), WM_USER);
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  EXPECT_TRUE(jobs_->search.Running());
  EXPECT_EQ(Occurrences(Spoken(), "Searching"), 1);

  testenv::WriteFile(fake.dir() + "/go-fresh", "");
  Submit(L"fresh");
  EXPECT_TRUE(gone(stuck));
  ASSERT_EQ(Count(), 50u);
  EXPECT_EQ(YouTubeDialog().results.front().videoId, L"fresh000");

  // Escape closes the dialog: the run it left is killed and answers nothing.
  SubmitYouTubeQuery(view_, L"closed");
  const pid_t closed = groupOf("closed");
  Close();
  EXPECT_TRUE(gone(closed));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  Pump();
  EXPECT_EQ(Count(), 0u);
  Open();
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
    PressDownload();
    EXPECT_NE(Spoken().find(std::string("Downloaded: Song  Live.") + ext), std::string::npos);
    EXPECT_TRUE(testenv::Exists(folder + "/Song  Live." + ext));
    std::remove((folder + "/Song  Live." + ext).c_str());
  }
  testenv::FakeYtdlp mkv({"", "", "mkv"});
  Use(mkv);
  ClearSpoken();
  PressDownload();
  EXPECT_NE(Spoken().find("Download failed"), std::string::npos);
  std::remove((folder + "/Song  Live.mkv").c_str());

  // The same title again, from another video: its id goes into the name.
  testenv::FakeYtdlp m4a({"", "", "m4a"});
  Use(m4a);
  PressDownload();
  window_.selected = 1;
  ClearSpoken();
  PressDownload();
  EXPECT_NE(Spoken().find("Downloaded: Song  Live [id2].m4a"), std::string::npos);
  EXPECT_TRUE(testenv::Exists(folder + "/Song  Live.m4a"));
  EXPECT_TRUE(testenv::Exists(folder + "/Song  Live [id2].m4a"));
  window_.selected = 2;
  ClearSpoken();
  PressDownload();
  EXPECT_NE(Spoken().find("Cannot download this item"), std::string::npos);
  window_.selected = 7;
  const int runs = m4a.Runs();
  PressDownload();
  EXPECT_EQ(m4a.Runs(), runs);
}

// The window closed during a download: yt-dlp is stopped and that is said.
TEST_F(YouTubeDialogLogic, ADownloadCutShortByClosingSaysItWasCancelled) {
  YouTubeDialog().results = {{L"id1", L"Held", L"", L""}};
  window_.selected = 0;
  testenv::FakeYtdlpOptions hold;
  hold.beforeFile = "echo $$ > \"$d/pid\"; sleep 600 & wait";
  hold.fileExtension = "m4a";
  testenv::FakeYtdlp fake(hold);
  Use(fake);
  ClearSpoken();
  DownloadSelectedResult(view_);
  ASSERT_TRUE(testenv::WaitUntil([&] { return !testenv::ReadFile(fake.dir() + "/pid").empty(); }));
  const pid_t tool = std::stoi(testenv::ReadFile(fake.dir() + "/pid"));
  EndYouTubeDownload(jobs_->download);
  EXPECT_NE(Spoken().find("Download cancelled"), std::string::npos) << Spoken();
  EXPECT_TRUE(testenv::WaitUntil([&] { return kill(-tool, 0) != 0; }));
  EXPECT_FALSE(jobs_->download.Running());
  ClearSpoken();
  EndYouTubeDownload(jobs_->download);  // none runs: nothing said
  EXPECT_EQ(Spoken().find("cancelled"), std::string::npos);
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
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
