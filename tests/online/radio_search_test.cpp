/*
 * Tests radio directory search and the actions on its hits against a local HTTP server that
 * answers for RadioBrowser, TuneIn and iHeartRadio. The fixture sends all three service bases to
 * that server, registers canned answers, captures speech, and installs Choose as the stream menu
 * and a fake clipboard writer. Without a DialogJob a search or action finishes before returning;
 * with one, it starts work on a worker thread, returns at once, and its answer arrives through
 * posted messages that DeliverAll hands out. Actions on a hit resolve its link to a stream, asking
 * Choose when the playlist holds several.
 */
#include "online/radio_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/speech_queue.h"
#include "online/radio_favorites.h"
#include "online/stream_resolution.h"
#include "platform/desktop/dialog_job.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "tests/support/http_server.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// Posts from workers (a job's answer) too.
using testposts::DeliverAll;

// g_menus counts how often the stream menu opened; g_pick is the row it answers, -1 meaning
// cancel.
int g_menus = 0;
int g_pick = -1;
int Choose(void*, const std::vector<StreamChoice>& choices) {
  ++g_menus;
  return g_pick < static_cast<int>(choices.size()) ? g_pick : -1;
}
std::wstring g_clipboard;
bool Clipboard(const std::wstring& text) {
  g_clipboard = text;
  return true;
}

// The first hit has a url but an empty url_resolved; the second has only url_resolved, no country
// and bitrate 0.
const char kRadioBrowserAnswer[] =
    "[{\"name\":\"Jazz FM\",\"url\":\"http://s/jazz\",\"url_resolved\":\"\",\"country\":\"United Kingdom\","
    "\"bitrate\":128},{\"name\":\"Plain\",\"url_resolved\":\"http://s/plain\",\"country\":\"\",\"bitrate\":0}]";
// HOST is replaced in SetUp with the server address, so the link leads back to /tune.pls.
const char kTuneInAnswer[] =
    "<opml><body><outline type=\"audio\" text=\"Three Ways\" URL=\"http://HOST/tune.pls\"/></body></opml>";
// Three streams, so resolving a TuneIn hit opens the menu.
const char kThreeStreams[] =
    "[playlist]\nFile1=http://s/a\nFile2=http://s/b\nFile3=http://s/c\nNumberOfEntries=3\n";

struct Search : ::testing::Test {
  RadioDialogState state;  // the run of the dialog the commands act on
  testhttp::HttpServer server;
  std::unique_ptr<testposts::SpeechCapture> speech;

  void SetUp() override {
    const std::string folder = testenv::MakeTempDir("search");
    desktop::SetExecutablePathForTesting(folder + "/tallowbrine");
    ASSERT_TRUE(Database::Open());
    ASSERT_TRUE(server.Start());
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, server.Url(""));
    server.Handle("/json/stations/search", testhttp::Respond(200, kRadioBrowserAnswer));
    std::string tunein = kTuneInAnswer;
    tunein.replace(tunein.find("http://HOST/"), 12, server.Url("/"));
    server.Handle("/Search.ashx", testhttp::Respond(200, tunein, {"Content-Type: text/xml"}));
    server.Handle("/tune.pls", testhttp::Respond(200, kThreeStreams, {"Content-Type: audio/x-scpls"}));
    speech = std::make_unique<testposts::SpeechCapture>(&testposts::SpeechReceiver, folder);
    SetStreamResolveUi({nullptr, &Choose});
    SetRadioClipboardWriter(&Clipboard);
    g_menus = 0;
    g_pick = -1;
  }
  void TearDown() override {
    SetRadioClipboardWriter(nullptr);
    SetStreamResolveUi({});
    speech.reset();
    for (net::Service s : {net::Service::RadioBrowser, net::Service::TuneIn, net::Service::IHeartRadio})
      net::SetServiceBase(s, "");
    Database::Close();
    desktop::SetExecutablePathForTesting("");
  }
  std::string Spoken() { return speech->Said(); }
};

// The row is the name, then the location in parentheses when not empty, then the bitrate as [Nk]
// when above zero; 0 and -1 both leave it out.
TEST(RadioResultRowText, LocationAndBitRateOnlyWhenKnown) {
  struct Case {
    const wchar_t* location;
    int bitrate;
    const wchar_t* row;
  };
  const Case cases[] = {
      {L"United Kingdom", 128, L"Jazz FM (United Kingdom) [128k]"},
      {L"", 0, L"Jazz FM"},
      {L"", 64, L"Jazz FM [64k]"},
      {L"Paris", -1, L"Jazz FM (Paris)"},
  };
  for (const Case& c : cases) {
    StationSearchResult r;
    r.name = L"Jazz FM";
    r.location = c.location;
    r.bitrate_kbps = c.bitrate;
    EXPECT_EQ(RadioResultRowText(r), c.row);
  }
}

TEST_F(Search, SaysSearchingOnItsOwnBeforeTheResult) {
  // Searching is spoken as its own utterance, then the count of two hits.
  EXPECT_EQ(RunRadioSearch(state, kRadioBrowser, L"jazz", L"(Any)"), RadioSearchOutcome::Found);
  EXPECT_EQ(Spoken(), "! Searching\n! Found 2 stations\n");
  const std::string target = server.Requests().back().target;
  EXPECT_NE(target.find("name=jazz"), std::string::npos);
  // "(Any)" sends no country parameter.
  EXPECT_EQ(target.find("country"), std::string::npos);
  ASSERT_EQ(state.results.size(), 2u);
  EXPECT_EQ(RadioResultRowText(state.results[0]), L"Jazz FM (United Kingdom) [128k]");

  // A country alone searches RadioBrowser.
  EXPECT_EQ(RunRadioSearch(state, kRadioBrowser, L"", L"France"), RadioSearchOutcome::Found);
  EXPECT_NE(server.Requests().back().target.find("country=France"), std::string::npos);
  Spoken();
}

TEST_F(Search, NoTermKeepsTheResults) {
  ASSERT_EQ(RunRadioSearch(state, kRadioBrowser, L"jazz", L""), RadioSearchOutcome::Found);
  Spoken();
  const std::size_t requests = server.Requests().size();
  // "(Any)" is no country; TuneIn and iHeartRadio have none.
  EXPECT_EQ(RunRadioSearch(state, kRadioBrowser, L"", L"(Any)"), RadioSearchOutcome::NeedTerm);
  EXPECT_EQ(RunRadioSearch(state, kTuneIn, L"", L"France"), RadioSearchOutcome::NeedTerm);
  EXPECT_EQ(RunRadioSearch(state, kIHeartRadio, L"", L"France"), RadioSearchOutcome::NeedTerm);
  EXPECT_EQ(Spoken(), "! Enter a search term, Enter a search term, Enter a search term\n");
  EXPECT_EQ(state.results.size(), 2u);
  EXPECT_EQ(server.Requests().size(), requests);

  EXPECT_EQ(RunRadioSearch(state, kTuneIn, L"three", L"France"), RadioSearchOutcome::Found);
  // The exact target shows TuneIn gets only the query.
  EXPECT_EQ(server.Requests().back().target, "/Search.ashx?query=three");  // the country is left out
  Spoken();
}

TEST_F(Search, CutEmptyAndGarbageAnswersFindNothing) {
  // An empty body, cut-off JSON and HTML all find nothing and clear the results; an HTTP 500 below
  // does the same.
  for (const char* answer : {"", "[{\"name\":\"Cut\",\"url\":\"http://s/", "<html>not json</html>"}) {
    server.Handle("/json/stations/search", testhttp::Respond(200, answer));
    EXPECT_EQ(RunRadioSearch(state, kRadioBrowser, L"x", L""), RadioSearchOutcome::NoneFound) << answer;
    EXPECT_EQ(Spoken(), "! Searching\n! No stations found\n");
    EXPECT_TRUE(state.results.empty());
  }
  server.Handle("/json/stations/search", testhttp::Respond(500, "oops"));
  EXPECT_EQ(RunRadioSearch(state, kRadioBrowser, L"x", L""), RadioSearchOutcome::NoneFound);
  EXPECT_EQ(Spoken(), "! Searching\n! No stations found\n");
}

// The TuneIn hit links to the three-stream playlist and g_pick -1 cancels the menu: play stays
// silent, copy says it could not get the URL, add returns false silently.
TEST_F(Search, CancelledMenuSaysNothingOnPlayButCopyCannotGetTheUrl) {
  ASSERT_EQ(RunRadioSearch(state, kTuneIn, L"three", L""), RadioSearchOutcome::Found);
  Spoken();
  PlaySearchResult(nullptr, state, 0);
  EXPECT_EQ(g_menus, 1);
  EXPECT_EQ(Spoken(), "");
  CopySearchResultUrl(nullptr, state, 0);
  EXPECT_EQ(g_menus, 2);
  EXPECT_EQ(Spoken(), "! Could not get stream URL\n");
  EXPECT_FALSE(AddSearchResultToFavorites(nullptr, state, 0));
  EXPECT_EQ(Spoken(), "");

  g_pick = 1;
  CopySearchResultUrl(nullptr, state, 0);
  EXPECT_EQ(g_clipboard, L"http://s/b");
  EXPECT_EQ(Spoken(), "! URL copied\n");
  // The same hit twice gives two favourites, under the hit's name.
  EXPECT_TRUE(AddSearchResultToFavorites(nullptr, state, 0));
  EXPECT_TRUE(AddSearchResultToFavorites(nullptr, state, 0));
  ASSERT_EQ(state.favorites.size(), 2u);
  EXPECT_EQ(state.favorites[0].name, L"Three Ways");
  EXPECT_EQ(state.favorites[0].url, L"http://s/b");
  EXPECT_EQ(Spoken(), "! Added to favorites, Added to favorites\n");

  // No row, or one past the results: nothing resolved.
  PlaySearchResult(nullptr, state, -1);
  CopySearchResultUrl(nullptr, state, 5);
  EXPECT_FALSE(AddSearchResultToFavorites(nullptr, state, -1));
  EXPECT_EQ(g_menus, 6);  // none more
  EXPECT_EQ(Spoken(), "! Select a station first\n");
}

// On the window's jobs a directory or stream playlist that holds its answer
// holds nothing else: the call returns at once having said its progress
// text, other posted messages are answered meanwhile, a newer search stops
// the held one and its hits win, and closing the window ends a held request
// with nothing applied.
TEST_F(Search, HeldRequestsWaitOnTheJobsAndEndWithTheWindow) {
  // held counts requests the handler is holding open; left counts those whose client went away.
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  const testhttp::Handler hold = testhttp::HoldUntilClientGoes(held, left);
  server.Handle("/Search.ashx", hold);
  server.Handle("/tune.pls", hold);
  // One job for searches and one for resolving, as the window keeps them.
  auto search = std::make_unique<DialogJob>();
  auto resolve = std::make_unique<DialogJob>();
  // A hit whose streams wait on the held playlist.
  state.results = {StationSearchResult{L"Three Ways", Utf8ToWide(server.Url("/tune.pls")), L"", L"", 0,
                                            kSourceTuneInLink}};
  int answers = 0;
  // With a job, add returns false at once after saying Loading; its answer would come later
  // through the callback.
  EXPECT_FALSE(AddSearchResultToFavorites(nullptr, state, 0, resolve.get(), [&](bool) { ++answers; }));
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 1; }));
  EXPECT_EQ(Spoken(), "! Loading\n");
  // A held search clears the old results at once and reports Waiting.
  EXPECT_EQ(RunRadioSearch(state, kTuneIn, L"three", L"", search.get(), [&](RadioSearchOutcome) { ++answers; }),
            RadioSearchOutcome::Waiting);
  EXPECT_TRUE(state.results.empty());
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 2; }));
  EXPECT_EQ(Spoken(), "! Searching\n");
  bool answered = false;
  // A message to another dialog is still answered while both jobs hold, so the caller's thread is
  // not blocked.
  DialogMessages other([&](unsigned, WPARAM, LPARAM) { answered = true; });
  PostDialogMessage(other.handle(), WM_USER);
  DeliverAll();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(search->Running());
  EXPECT_TRUE(resolve->Running());
  EXPECT_EQ(answers, 0);

  // The newer search stops the held one; its hits are the ones listed.
  server.Handle("/json/stations/search", testhttp::Respond(200, kRadioBrowserAnswer));
  RadioSearchOutcome outcome = RadioSearchOutcome::Waiting;
  // Starting a search on the same job stops the held TuneIn one; left reaching 1 below shows its
  // connection was dropped.
  RunRadioSearch(state, kRadioBrowser, L"jazz", L"", search.get(), [&](RadioSearchOutcome o) { outcome = o; });
  ASSERT_TRUE(testenv::WaitUntil([&] {
    DeliverAll();
    return outcome != RadioSearchOutcome::Waiting;
  }));
  EXPECT_EQ(outcome, RadioSearchOutcome::Found);
  EXPECT_EQ(state.results.size(), 2u);
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 1; }));
  EXPECT_EQ(Spoken(), "! Searching\n! Found 2 stations\n");

  // The window closes while the playlist holds: the request ends, nothing answers.
  search.reset();
  resolve.reset();
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 2; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  DeliverAll();
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(g_menus, 0);
  EXPECT_TRUE(state.favorites.empty());
  EXPECT_EQ(Spoken(), "");
}

// The playlist's only stream is ftp, so resolving finds nothing: no menu opens, and unlike a
// cancel, play reports the failure.
TEST_F(Search, NoStreamBehindAHit) {
  server.Handle("/tune.pls", testhttp::Respond(200, "[playlist]\nFile1=ftp://s/a\n"));
  ASSERT_EQ(RunRadioSearch(state, kTuneIn, L"three", L""), RadioSearchOutcome::Found);
  Spoken();
  PlaySearchResult(nullptr, state, 0);
  EXPECT_EQ(g_menus, 0);
  EXPECT_EQ(Spoken(), "! Could not get stream URL\n");
}

}  // namespace
