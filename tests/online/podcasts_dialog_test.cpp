// The Podcasts dialog's rules without a window, its feeds, chapters files,
// the directory and the episodes on a loopback server: loading and the row
// texts, descriptions, playing with chapters, credentials kept to one fetch,
// the subscription keys, the search page, episode file names and the
// download, import and export commands with what each one says.
#include "online/podcasts_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/shell_ops.h"
#include "core/speech_queue.h"
#include "online/download_manager.h"
#include "online/episode_downloads.h"
#include "platform/audiolib/bass.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "tests/online/podcasts_fixture.h"
#include "tests/support/posted_messages.h"
#include "tests/online/tone_mp3.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

// Short converters so expectations can be written as UTF-8 literals while the dialog code takes
// and returns wide strings.
std::wstring W(const std::string& s) { return Utf8ToWide(s); }
std::string U(const std::wstring& s) { return WideToUtf8(s); }

// As the main window does.
LRESULT Receiver(unsigned msg, WPARAM wParam, LPARAM lParam) {
  // Only these two message kinds are acted on; every other message is answered with 0 and
  // otherwise ignored.
  if (msg == MSG_FLUSH_SPEECH) FlushSpeechQueue();
  // wParam is passed through unchanged, and any nonzero lParam counts as success.
  if (msg == MSG_DOWNLOAD_FINISHED) OnDownloadFinished(wParam, lParam != 0);
  return 0;
}

// Each text-viewer call is recorded so tests can compare the caption before the first '|' and
// search the body after it.
std::vector<std::string> g_viewer;  // "caption|text"
void Viewer(const std::wstring& caption, const std::wstring& text) { g_viewer.push_back(U(caption) + "|" + U(text)); }
// Boxes are recorded caption first, although Box receives the text first, so the recorded form
// matches g_viewer's.
std::vector<std::string> g_boxes;
std::deque<int> g_answers;  // 6 Yes, 7 No
// Scripted answers are used front first; once they run out every box answers 7, so a confirmation
// the test did not script counts as No.
int Box(const std::wstring& text, const std::wstring& caption, MessageIcon, bool) {
  g_boxes.push_back(U(caption) + "|" + U(text));
  if (g_answers.empty()) return 7;
  const int a = g_answers.front();
  g_answers.pop_front();
  return a;
}

// Builds an RSS channel titled "Thirty" with the given number of items, numbered from 1, so row 0
// is always "Episode 1". Each item has an escaped HTML paragraph "About i", one shared pubDate, an
// enclosure at base + "/ei.mp3", and `extra` placed inside it; Feed(2, B) yields enclosures
// B/e1.mp3 and B/e2.mp3.
std::string Feed(int episodes, const std::string& base, const std::string& extra = "") {
  std::string xml = "<?xml version=\"1.0\"?><rss><channel><title>Thirty</title>";
  for (int i = 1; i <= episodes; ++i)
    xml += "<item><title>Episode " + std::to_string(i) + "</title><description>&lt;p&gt;About " + std::to_string(i) +
           "&lt;/p&gt;</description><pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><enclosure url=\"" + base +
           "/e" + std::to_string(i) + ".mp3\" type=\"audio/mpeg\"/>" + extra + "</item>";
  return xml + "</channel></rss>";
}

// StartPodcasts receives the receiver above and a callback that installs the viewer and box hooks
// and clears the recorded boxes, views and answers.
struct Podcasts : PodcastsFixture {
  void SetUp() override {
    StartPodcasts("podcasts", &Receiver, [] {
      SetPodcastTextViewer(&Viewer);
      ShellOps ops;
      ops.messageBox = &Box;
      SetShellOps(ops);
      g_viewer.clear();
      g_boxes.clear();
      g_answers.clear();
    });
  }
  void TearDown() override {
    // Waiting for idle comes first so that downloads still finishing deliver their posts while the
    // hooks are set. Restoring default shell ops and a null viewer afterwards keeps later tests
    // from calling into these recorders.
    EXPECT_TRUE(DownloadsIdle());
    SetShellOps(ShellOps{});
    SetPodcastTextViewer(nullptr);
    PodcastsFixture::TearDown();
  }

  // Every download handed to the manager has ended and been handled.
  bool DownloadsIdle() {
    // Each poll delivers the posted messages, so MSG_DOWNLOAD_FINISHED reaches OnDownloadFinished
    // through Receiver. Idle means nothing is active and nothing is queued; the result is false if
    // the wait gives up first.
    return testenv::WaitUntil([&] {
      testposts::DeliverAll();
      return GetDownloadManager().ActiveCount() + GetDownloadManager().QueuedCount() == 0;
    });
  }
  int Subscribe(const std::string& name, const std::string& path) {
    // Writes straight to the database with a loopback URL and an empty third argument, and returns
    // the new id, which callers require to be at least 1. state.subscriptions is not touched, so
    // callers refresh it themselves.
    return Database::InsertPodcastSubscription(W(name), W(Url(path)), L"");
  }
};

// ---------------------------------------------------------------------------
// Row texts and descriptions.

TEST(PodcastRows, EpisodeLineText) {
  struct Case {
    const wchar_t* title;
    const wchar_t* date;
    std::wstring description;
    std::wstring line;
  };
  // 400 characters is past the cut: the line keeps 147 of them plus "..." for 150 after " - ",
  // while 150 'b's fit whole, so 150 is the most kept.
  const std::wstring text400(400, L'a');
  const Case cases[] = {
      {L"T", L"Mon, 02 Jan 2006 15:04:05 GMT", L"", L"T (02 Jan 2006)"},
      {L"T", L"2006-01-02", L"", L"T"},            // no comma
      {L"T", L"Mon, 02 Jan 200", L"", L"T"},       // 11 characters after the comma
      {L"T", L"Mon, 02 Jan 2006", L"", L"T (02 Jan 2006)"},
      {L"T", L"", L"<p>Hello <b>there</b></p>", L"T - Hello there"},
      {L"T", L"", L"<img src=x><br/>", L"T"},     // only markup: no " - "
      {L"T", L"", L" \r\n\tText\nmore", L"T - Text\nmore"},
      {L"T", L"", L"&amp;lt;b&amp;gt; &nbsp;&quot;q&quot; &apos;", L"T - &lt;b&gt;  \"q\" '"},
      {L"T", L"", L"a < b", L"T - a < b"},        // "<" without ">" stays
      {L"T", L"", L"x <b>y</b> <unclosed", L"T - x y <unclosed"},
      {L"T", L"", text400, L"T - " + text400.substr(0, 147) + L"..."},
      {L"T", L"", std::wstring(150, L'b'), L"T - " + std::wstring(150, L'b')},
  };
  for (const Case& c : cases) {
    // Only title, date and description are set; the streamed description and date identify a
    // failing case.
    PodcastEpisode e;
    e.title = c.title;
    e.pub_date = c.date;
    e.description = c.description;
    EXPECT_EQ(EpisodeLineText(e), c.line) << U(c.description) << " / " << U(c.date);
  }
}

TEST(PodcastRows, HtmlToPlainText) {
  struct Case {
    const wchar_t* html;
    const wchar_t* text;
  };
  // Paragraphs end in two CRLFs and divs in one, which is why a description "<p>About 1</p>" reads
  // "About 1\r\n\r\n" below.
  const Case cases[] = {
      {L"one<br>two<br />three", L"one\r\ntwo\r\nthree"},
      {L"<p>a</p><p>b</p>", L"a\r\n\r\nb\r\n\r\n"},
      {L"<div>a</div>b", L"a\r\nb"},
      {L"a<br><br><br><br>b", L"a\r\n\r\nb"},          // runs of three or more become two
      {L"a<BR>b", L"ab"},                              // an upper-case BR is only a tag
      {L"&amp;#39; &#39; &lt;p&gt;", L"&#39; ' <p>"},  // one pass
      {L"a\r\nb\nc", L"a\r\nb\r\nc"},
      {L"keep <br no end", L"keep <br no end"},
      {L"  lead", L"  lead"},                          // nothing trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToPlainText(c.html), c.text) << U(c.html);
}

// ---------------------------------------------------------------------------
// Loading.

TEST_F(Podcasts, ThirtyEpisodesGiveThirtyRowsTheFirstDescriptionAndTheCount) {
  // The feed answers with an RSS content type and thirty items.
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(30, Base()), {"Content-Type: application/rss+xml"}));
  ASSERT_GE(Subscribe("Thirty", "/feed.xml"), 1);
  RefreshSubscriptionsList(state);
  // The id is read before the load so the test can check that loading records it as the current
  // subscription.
  const int id = state.subscriptions.at(0).id;
  ASSERT_TRUE(LoadSubscription(state, 0));
  EXPECT_EQ(state.current_subscription_id, id);
  ASSERT_EQ(state.episode_lines.size(), 30u);
  // Row 0 joins the title, the date taken from pubDate and the description with its markup
  // removed.
  EXPECT_EQ(U(state.episode_lines[0]), "Episode 1 (02 Jan 2006) - About 1");
  // The description is the unescaped HTML run through the plain-text rules, hence the trailing
  // CRLF pair; index 30 is one past the end and gives an empty string.
  EXPECT_EQ(U(EpisodeDescription(state, 0)), "About 1\r\n\r\n");
  EXPECT_EQ(EpisodeDescription(state, 30), L"");
  // Each announcement appears as its own "! " line; the bare Said() calls elsewhere discard speech
  // a case does not check.
  EXPECT_EQ(Said(), "! Loading episodes\n! 30 episodes\n");

  // A second load replaces everything; a load that fails empties the list.
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(2, Base())));
  ASSERT_TRUE(RefreshSubscription(state, 0));
  EXPECT_EQ(state.episode_lines.size(), 2u);
  // The refresh also stamps the stored subscription with a positive update time.
  EXPECT_GT(Database::LoadPodcastSubscriptions().at(0).last_updated, 0);
  // Only row 0 exists, so row 1 and row -1 both fail.
  EXPECT_FALSE(LoadSubscription(state, 1));
  EXPECT_FALSE(LoadSubscription(state, -1));
  Said();
}

// With the window's job, a feed or directory that holds its answer holds
// nothing else: the call returns at once having said its progress text, other
// posted messages are answered meanwhile, a newer request stops the held one
// and its answer wins, and closing the window ends the held request.
TEST_F(Podcasts, HeldRequestsWaitOnTheJobAndEndWithTheWindow) {
  // held counts requests the handler is holding open; left counts clients it saw go away.
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  const testhttp::Handler hold = testhttp::HoldUntilClientGoes(held, left);
  server.Handle("/held.xml", hold);
  server.Handle("/search", hold);
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(3, Base())));
  // The job is held by a unique_ptr so that resetting it can stand for the window closing;
  // state.job is only a raw pointer and is cleared alongside.
  auto job = std::make_unique<DialogJob>();
  state.job = job.get();
  struct Case {
    const char* name;
    // Each starter takes the completion callback; with a job set it should return false at once
    // because the answer comes later.
    std::function<bool(PodcastThen)> held;
    const char* said;
  };
  const Case cases[] = {
      {"feed", [&](PodcastThen then) { return LoadEpisodes(state, W(Url("/held.xml")), then); },
       "! Loading episodes\n"},
      {"directory", [&](PodcastThen then) { return SearchPodcasts(state, L"slow", then); }, "! Searching\n"},
  };
  int answers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = held.load();
    EXPECT_FALSE(c.held([&](bool) { ++answers; }));
    // Waiting until the server holds this particular request keeps the checks below from racing
    // the worker.
    ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == before + 1; }));
    EXPECT_EQ(Said(), c.said);
    bool answered = false;
    // A message for another dialog must still be delivered while the request waits, showing that
    // the held request does not block the message loop.
    DialogMessages other([&](unsigned, WPARAM, LPARAM) { answered = true; });
    PostDialogMessage(other.handle(), WM_USER);
    testposts::DeliverAll();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(job->Running());
    EXPECT_EQ(answers, 0);
  }
  // The newer request stops the held one; its answer is the one applied.
  bool loaded = false;
  // Only state.job is set, so the search shares the feed's job; this load therefore stops both
  // held requests.
  LoadEpisodes(state, W(Url("/feed.xml")), [&](bool ok) { loaded = ok; });
  ASSERT_TRUE(testenv::WaitUntil([&] {
    testposts::DeliverAll();
    // Delivering posts is what runs the callback on this thread.
    return loaded;
  }));
  EXPECT_EQ(state.episodes.size(), 3u);
  // Two departures: the held feed and the held directory request, both stopped by the newer load.
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 2; }));
  // Only the newer request's progress and count are spoken; the stopped ones say nothing.
  EXPECT_EQ(Said(), "! Loading episodes\n! 3 episodes\n");

  // The window closes while a feed holds: the request ends, nothing answers.
  LoadEpisodes(state, W(Url("/held.xml")), [&](bool) { ++answers; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 3; }));
  // Destroying the job stands for the window closing; the pointer is cleared at once so nothing
  // reaches the freed job.
  job.reset();
  state.job = nullptr;
  // The held client must leave and every job thread must end before posts are delivered, so a late
  // answer would be caught.
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 3; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  testposts::DeliverAll();
  // Neither the callback nor a failure viewer may appear for a request ended by closing.
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(g_viewer.empty());
  Said();
}

// With the window's jobs, a feed's episodes and a directory search are
// different requests: started together, each runs to its end and both
// answers arrive, whichever the server lets go first.
TEST_F(Podcasts, AFeedLoadAndASearchAtOnceBothAnswer) {
  // Each case holds both answers behind gates of its own; they outlive the
  // server's handlers.
  testenv::Gate gates[4];
  // The wrapper blocks the server thread in Wait until the test opens that gate, then answers as
  // the inner handler does.
  const auto gated = [](testenv::Gate& gate, testhttp::Handler inner) {
    return [&gate, inner](const testhttp::Request& r, testhttp::Connection& c) {
      gate.Wait();
      inner(r, c);
    };
  };
  // Each request kind has its own job here, unlike the previous test, so a search cannot stop a
  // feed load or the other way round.
  DialogJob job, searchJob, previewJob, addJob;
  state.job = &job;
  state.search_job = &searchJob;
  state.preview_job = &previewJob;
  state.add_job = &addJob;
  // Each order uses its own pair of gates (0 and 1, then 2 and 3), so gates opened in the first
  // round cannot release the second round early.
  for (const bool searchFirst : {false, true}) {
    SCOPED_TRACE(searchFirst ? "search, then F5" : "feed, then search");
    testenv::Gate& feedGate = gates[searchFirst ? 2 : 0];
    testenv::Gate& searchGate = gates[searchFirst ? 3 : 1];
    server.Handle("/feed.xml", gated(feedGate, testhttp::Respond(200, Feed(3, Base()))));
    server.Handle("/search", gated(searchGate, testhttp::Respond(200, "{\"resultCount\":1,\"results\":[{"
                                                                      "\"collectionName\":\"Show\",\"feedUrl\":\"http://f/1\"}]}")));
    int loads = 0, searches = 0;
    const auto load = [&] { LoadEpisodes(state, W(Url("/feed.xml")), [&](bool ok) { loads += ok; }); };
    const auto search = [&] { SearchPodcasts(state, L"jazz", [&](bool ok) { searches += ok; }); };
    // The counts are taken before starting, so the wait below works in both rounds even though the
    // server's totals keep growing.
    const int feedsBefore = server.RequestCount("/feed.xml"), searchesBefore = server.RequestCount("/search");
    if (searchFirst) {
      search();
      load();
    } else {
      load();
      search();
    }
    // Both requests must have reached the server and be blocked before any gate opens.
    ASSERT_TRUE(testenv::WaitUntil([&] {
      return server.RequestCount("/feed.xml") == feedsBefore + 1 && server.RequestCount("/search") == searchesBefore + 1;
    }));
    // The later request's answer first, then the earlier one's.
    (searchFirst ? feedGate : searchGate).Open();
    ASSERT_TRUE(testenv::WaitUntil([&] {
      testposts::DeliverAll();
      // Exactly one answer has arrived at this point.
      return loads + searches == 1;
    }));
    (searchFirst ? searchGate : feedGate).Open();
    ASSERT_TRUE(testenv::WaitUntil([&] {
      testposts::DeliverAll();
      return loads == 1 && searches == 1;
    }));
    EXPECT_EQ(state.episodes.size(), 3u);
    EXPECT_EQ(state.results.size(), 1u);
    // The two announcements may come in either order, so each is searched for rather than
    // compared.
    const std::string said = Said();
    EXPECT_NE(said.find("! 3 episodes\n"), std::string::npos) << said;
    EXPECT_NE(said.find("! 1 results\n"), std::string::npos) << said;
  }
  // Every gate is opened again so that no handler thread can still be waiting when the server
  // stops.
  for (testenv::Gate& g : gates) g.Open();
  // The pointers are cleared before the local jobs are destroyed at scope exit.
  state.job = state.search_job = state.preview_job = state.add_job = nullptr;
}

TEST_F(Podcasts, AFeedWithoutEnclosuresFailsAndShowsWhatArrived) {
  // Two items with no enclosure: the XML parses, but there is nothing to play.
  server.Handle("/bare.xml", testhttp::Respond(200, "<rss><channel><title>Bare</title><item><title>A</title></item>"
                                                    "<item><title>B</title></item></channel></rss>"));
  server.Handle("/cut.xml", testhttp::CloseMidBody("<rss><channel><item><title>A</title><enclosure url=", 500));
  server.Handle("/garbage.xml", testhttp::Garbage("\x01\x02 nonsense"));
  // With no job in state, the call returns its outcome directly and takes no callback.
  EXPECT_FALSE(LoadEpisodes(state, W(Url("/bare.xml"))));
  EXPECT_EQ(Said(), "! Loading episodes\n! Failed to load episodes\n");
  ASSERT_EQ(g_viewer.size(), 1u);
  EXPECT_EQ(g_viewer[0].substr(0, g_viewer[0].find('|')), "Podcast Load Failed");
  // The failure report carries the HTTP status and the number of <item> tags seen, 2 here.
  EXPECT_NE(g_viewer[0].find("HTTP status: 200\r\n"), std::string::npos) << g_viewer[0];
  EXPECT_NE(g_viewer[0].find("<item> tags in XML: 2\r\n"), std::string::npos) << g_viewer[0];
  // "/missing.xml" has no handler; like the cut body and the garbage, it must fail with the same
  // speech.
  for (const char* path : {"/cut.xml", "/garbage.xml", "/missing.xml"}) {
    EXPECT_FALSE(LoadEpisodes(state, W(Url(path)))) << path;
    EXPECT_EQ(Said(), "! Loading episodes\n! Failed to load episodes\n") << path;
  }
  // Each failure opens one viewer: 1 for the bare feed plus 3 in the loop makes 4.
  EXPECT_EQ(g_viewer.size(), 4u);
  EXPECT_TRUE(state.episodes.empty());
}

TEST_F(Podcasts, CredentialsServeTheAddUrlFetchOnly) {
  const std::string feed = Feed(1, Base());
  // Only the expected Authorization header gets the feed; anything else gets 401 with a Basic
  // challenge.
  server.Handle("/private.xml", [feed](const testhttp::Request& req, testhttp::Connection& c) {
    if (req.Header("Authorization") == "Basic dTpw")  // "u:p"
      testhttp::Respond(200, feed)(req, c);
    else
      testhttp::Respond(401, "login", {"WWW-Authenticate: Basic realm=\"feed\""})(req, c);
  });
  // Spaces and tabs are stripped from both ends; input made only of whitespace trims to empty.
  EXPECT_EQ(TrimFeedUrl(L" \t" + W(Url("/private.xml")) + L"\t "), W(Url("/private.xml")));
  EXPECT_EQ(TrimFeedUrl(L"  \t "), L"");
  // The request is {url, user, password}. A wrong password fails, and the failure report must not
  // echo the password.
  EXPECT_FALSE(AddPodcastFromRequest(state, {W(Url("/private.xml")), L"u", L"wrong"}));
  EXPECT_EQ(Said(), "! Fetching feed\n! Failed to fetch feed\n");
  ASSERT_EQ(g_viewer.size(), 1u);
  EXPECT_EQ(g_viewer[0].substr(0, g_viewer[0].find('|')), "Podcast Fetch Failed");
  EXPECT_EQ(g_viewer[0].find("wrong"), std::string::npos);
  EXPECT_TRUE(Database::LoadPodcastSubscriptions().empty());

  // The stored name comes from the channel title, which Feed always sets to "Thirty".
  ASSERT_TRUE(AddPodcastFromRequest(state, {W(Url("/private.xml")), L"u", L"p"}));
  EXPECT_EQ(Said(), "! Fetching feed\n! Podcast added\n");
  ASSERT_EQ(state.subscriptions.size(), 1u);
  EXPECT_EQ(state.subscriptions[0].name, L"Thirty");
  // Adding the same URL again fails with the combined duplicate-or-failure message.
  EXPECT_FALSE(AddPodcastFromRequest(state, {W(Url("/private.xml")), L"u", L"p"}));
  EXPECT_EQ(Said(), "! Fetching feed\n! Already subscribed or failed\n");

  // The stored subscription loads without them, and nothing stored holds them.
  EXPECT_TRUE(LoadSubscription(state, 0));
  EXPECT_EQ(Said(), "! Loading episodes\n! Failed to load episodes\n");
  EXPECT_TRUE(state.episodes.empty());
  bool authorized = false;
  // At least one earlier request carried the header, while the latest, the stored subscription's
  // load, must not.
  for (const testhttp::Request& r : server.Requests()) {
    if (r.HasHeader("Authorization")) authorized = true;
  }
  EXPECT_TRUE(authorized);
  EXPECT_FALSE(server.Requests().back().HasHeader("Authorization"));
  // The database file and its write-ahead log are read raw: the header's encoded value must not
  // appear anywhere, while the feed URL must.
  const std::string db = testenv::ReadFile(folder + "/Tallowbrine.db") + testenv::ReadFile(folder + "/Tallowbrine.db-wal");
  EXPECT_EQ(db.find("dTpw"), std::string::npos);
  EXPECT_NE(db.find("private.xml"), std::string::npos);
}

TEST_F(Podcasts, FeedsWithoutChannelTitleAreStoredAsUnknownPodcast) {
  // A channel with no title element but one playable item.
  server.Handle("/untitled.xml", testhttp::Respond(200, "<rss><channel><item><title>A</title><enclosure url=\"" +
                                                           Url("/a.mp3") + "\"/></item></channel></rss>"));
  // Empty user and password mean a plain fetch.
  ASSERT_TRUE(AddPodcastFromRequest(state, {W(Url("/untitled.xml")), L"", L""}));
  EXPECT_EQ(state.subscriptions.at(0).name, L"Unknown Podcast");
  Said();
}

// ---------------------------------------------------------------------------
// Playing.

// ---------------------------------------------------------------------------
// Subscriptions and the search page.

TEST_F(Podcasts, MovesAndUnsubscribing) {
  // Nothing here fetches a feed, so the paths need no handlers.
  for (const char* name : {"A", "B", "C"}) ASSERT_GE(Subscribe(name, std::string("/") + name), 1);
  RefreshSubscriptionsList(state);
  // Reads the order stored in the database, so the moves are checked as persisted and not only in
  // memory.
  const auto names = [] {
    std::string s;
    for (const PodcastSubscription& sub : Database::LoadPodcastSubscriptions()) s += U(sub.name);
    return s;
  };
  // Moving the first row up or the last row down is refused with -1 and no speech.
  EXPECT_EQ(MoveSubscription(state, 0, -1), -1);
  EXPECT_EQ(MoveSubscription(state, 2, +1), -1);
  EXPECT_EQ(Said(), "");
  // C moves from row 2 to row 1; the new index is returned and the speech names the row it now
  // sits below.
  EXPECT_EQ(MoveSubscription(state, 2, -1), 1);
  EXPECT_EQ(Said(), "! C moved below A\n");
  EXPECT_EQ(names(), "ACB");
  // Reaching row 0 is announced as the top rather than as "below" some other row.
  EXPECT_EQ(MoveSubscription(state, 1, -1), 0);
  EXPECT_EQ(Said(), "! C moved to top\n");
  EXPECT_EQ(names(), "CAB");

  // After the moves, row 1 is A; the first box answers No and nothing changes, the second answers
  // Yes and A is removed.
  g_answers = {7, 6};
  EXPECT_FALSE(UnsubscribeRow(state, 1));
  EXPECT_EQ(names(), "CAB");
  EXPECT_TRUE(UnsubscribeRow(state, 1));
  EXPECT_EQ(names(), "CB");
  EXPECT_EQ(state.subscriptions.size(), 2u);
  EXPECT_EQ(g_boxes, (std::vector<std::string>{"Unsubscribe|Unsubscribe from \"A\"?", "Unsubscribe|Unsubscribe from \"A\"?"}));
  EXPECT_EQ(Said(), "! Unsubscribed\n");
  // A row past the end fails before any box is shown, so the box count stays at 2.
  EXPECT_FALSE(UnsubscribeRow(state, 5));
  EXPECT_EQ(g_boxes.size(), 2u);
}

TEST_F(Podcasts, SearchListsHitsAndSubscribesThem) {
  // The third hit has no feedUrl and is dropped, so two results are spoken; the second has no
  // artistName, so its line is the name alone.
  std::string answer = "{\"resultCount\":3,\"results\":[{\"collectionName\":\"Show\",\"artistName\":\"Ann\","
                       "\"feedUrl\":\"http://f/1\"},{\"collectionName\":\"Plain\",\"feedUrl\":\"http://f/2\"},"
                       "{\"collectionName\":\"No feed\"}]}";
  server.Handle("/search", testhttp::Respond(200, answer));
  // An empty term fails silently before any request is made.
  EXPECT_FALSE(SearchPodcasts(state, L""));
  EXPECT_EQ(Said(), "");
  ASSERT_TRUE(SearchPodcasts(state, L"jazz & blues"));
  EXPECT_EQ(Said(), "! Searching\n! 2 results\n");
  // The term is form-encoded, a space as '+' and '&' as %26, followed by fixed media and limit
  // parameters.
  EXPECT_EQ(server.Requests().back().query, "term=jazz+%26+blues&media=podcast&limit=25");
  EXPECT_EQ(PodcastSearchLineText(state, 0), L"Show - Ann");
  EXPECT_EQ(PodcastSearchLineText(state, 1), L"Plain");
  // Index 2 is past the two kept results and gives an empty line.
  EXPECT_EQ(PodcastSearchLineText(state, 2), L"");

  // -1 means nothing is selected.
  EXPECT_FALSE(SubscribeResult(state, -1));
  EXPECT_EQ(Said(), "! Select a podcast first\n");
  EXPECT_TRUE(SubscribeResult(state, 0));
  EXPECT_EQ(Said(), "! Subscribed\n");
  // The subscription takes the result's feedUrl; subscribing it a second time is refused as a
  // duplicate.
  EXPECT_EQ(state.subscriptions.at(0).feed_url, L"http://f/1");
  EXPECT_FALSE(SubscribeResult(state, 0));
  EXPECT_EQ(Said(), "! Already subscribed or failed\n");

  // An empty result list, a non-JSON page and a 500 with an empty body each end in "No results"
  // and clear the earlier hits.
  for (const std::string& bad : {std::string("{\"results\":[]}"), std::string("<html>"), std::string()}) {
    server.Handle("/search", testhttp::Respond(bad.empty() ? 500 : 200, bad));
    EXPECT_FALSE(SearchPodcasts(state, L"x"));
    EXPECT_EQ(Said(), "! Searching\n! No results\n") << bad;
    EXPECT_TRUE(state.results.empty());
  }
}

// ---------------------------------------------------------------------------
// Episode file names.

TEST(EpisodeNames, SanitizeFileName) {
  struct Case {
    std::wstring title;
    std::wstring name;
  };
  const std::wstring e_acute = L"\u00e9";  // two bytes of UTF-8
  // Forbidden characters and control characters become '_', a leading dot does too, trailing dots
  // and spaces are dropped, and names made only of dots and spaces become empty. The cap is 200
  // UTF-8 bytes: "x" plus 99 two-byte characters is 199 bytes, and a 100th would make 201, so it
  // is left out whole.
  const Case cases[] = {
      {L"What? / Why.", L"What_ _ Why"},
      {L"a\\b:c*d\"e<f>g|h", L"a_b_c_d_e_f_g_h"},
      {L".hidden", L"_hidden"},
      {L"..", L""},
      {L" . . ", L""},
      {L"Line\nbreak\ttab", L"Line_break_tab"},
      {L"  lead", L"  lead"},
      {std::wstring(300, L'x'), std::wstring(200, L'x')},
      {L"x" + std::wstring(150, L'\u00e9'), L"x" + std::wstring(99, L'\u00e9')},  // never half a character
  };
  for (const Case& c : cases) {
    const std::wstring got = SanitizeFileName(c.title);
    EXPECT_EQ(got, c.name) << U(c.title);
    // The byte bound is checked on every case, not only the long ones.
    EXPECT_LE(U(got).size(), 200u);
  }
}

struct EpisodeFiles : Podcasts {
  std::string downloads;
  void SetUp() override {
    Podcasts::SetUp();
    // Under the build folder: /tmp may be a file system without user attributes.
    const char* build = std::getenv("TB_BINARY_DIR");
    downloads = build ? std::string(build) + "/tests/online/podcast-downloads" : folder + "/downloads";
    // Leftovers from an earlier run are removed first, because mkdir must succeed and fails if the
    // folder exists.
    testenv::Run("rm -rf '" + downloads + "'");
    ASSERT_EQ(::mkdir(downloads.c_str(), 0700), 0);
    // Downloads go to this fresh folder.
    Settings.Downloads.Path = W(downloads);
  }
  void TearDown() override {
    // The base teardown waits for downloads to go idle before the folder is removed underneath
    // them.
    Podcasts::TearDown();
    testenv::Run("rm -rf '" + downloads + "'");
  }
  // Probes whether WriteOriginUrl can store its value on this file system; tests that depend on it
  // skip when it cannot.
  bool Attributes() {
    const std::string probe = downloads + "/probe";
    testenv::WriteFile(probe, "");
    const bool ok = WriteOriginUrl(W(probe), L"x");
    ::unlink(probe.c_str());
    return ok;
  }
  // Only the title and enclosure URL matter to naming.
  static PodcastEpisode Ep(const std::wstring& title, const std::wstring& url) {
    PodcastEpisode e;
    e.title = title;
    e.enclosure_url = url;
    return e;
  }
  std::vector<std::string> Names(const EpisodeNaming& naming) const {
    std::vector<std::string> names;
    // Strips the folder and its slash, so names are compared relative to the downloads folder.
    for (const EpisodeDownload& d : naming.downloads) names.push_back(U(d.target_path).substr(downloads.size() + 1));
    return names;
  }
  void Serve(const std::vector<std::string>& paths) {
    // Each body names its own path, so a file's content shows which URL filled it.
    for (const std::string& p : paths) server.Handle(p, testhttp::Respond(200, "audio " + p));
  }
};

TEST_F(EpisodeFiles, SameTitlesGetNumberedNamesAndTheOriginTellsEpisodesApart) {
  if (!Attributes()) GTEST_SKIP() << "no user attributes under " << downloads;
  // The folder is passed ending in a slash.
  const std::wstring folderPath = W(downloads + "/");
  const std::wstring first = L"http://h/1.mp3", second = L"http://h/2.mp3";
  {
    EpisodeNaming naming;
    // One naming object gathers across calls, so the second "Interview" sees the first's name and
    // gets " (2)". An empty title falls back to "episode", and both the extensionless URL and the
    // run.desktop URL still give ".mp3".
    NameEpisodeDownload(Ep(L"Interview", first), folderPath, {}, naming);
    NameEpisodeDownload(Ep(L"Interview", second), folderPath, {}, naming);
    NameEpisodeDownload(Ep(L"", L"http://h/3"), folderPath, {}, naming);
    NameEpisodeDownload(Ep(L"Odd", L"http://h/run.desktop"), folderPath, {}, naming);
    EXPECT_EQ(Names(naming), (std::vector<std::string>{"Interview.mp3", "Interview (2).mp3", "episode.mp3", "Odd.mp3"}));
  }
  // On disk, naming the first URL: the first is downloaded, the second numbered.
  ASSERT_TRUE(testenv::WriteFile(downloads + "/Interview.mp3", "one"));
  // The file on disk now records the first URL as its origin.
  ASSERT_TRUE(WriteOriginUrl(W(downloads + "/Interview.mp3"), first));
  {
    EpisodeNaming naming;
    NameEpisodeDownload(Ep(L"Interview", first), folderPath, {}, naming);
    NameEpisodeDownload(Ep(L"Interview", second), folderPath, {}, naming);
    // The first episode is already on disk and counts as skipped; the second cannot take a name
    // owned by another URL, so it is numbered.
    EXPECT_EQ(Names(naming), std::vector<std::string>{"Interview (2).mp3"});
    EXPECT_EQ(naming.skipped, 1);
  }
  // A name a queued download will write is taken too.
  {
    EpisodeNaming naming;
    // The third argument lists targets that queued downloads will write, so " (2)" is taken and "
    // (3)" is next.
    NameEpisodeDownload(Ep(L"Interview", second), folderPath, {W(downloads + "/Interview (2).mp3")}, naming);
    EXPECT_EQ(Names(naming), std::vector<std::string>{"Interview (3).mp3"});
  }
  // A file that names no URL cannot be told from the episode: downloaded.
  ASSERT_TRUE(testenv::WriteFile(downloads + "/Plain.mp3", "x"));
  {
    EpisodeNaming naming;
    // With no origin recorded, the file is taken to be this episode: it is skipped, not renamed.
    NameEpisodeDownload(Ep(L"Plain", L"http://h/p.mp3"), folderPath, {}, naming);
    EXPECT_TRUE(naming.downloads.empty());
    EXPECT_EQ(naming.skipped, 1);
  }
}

TEST_F(EpisodeFiles, DownloadCommandsSayWhatTheyDid) {
  Serve({"/e1.mp3", "/e2.mp3", "/e3.mp3"});
  // Nothing loaded, nothing selected.
  DownloadAllEpisodes(state);
  EXPECT_EQ(Said(), "! No episodes loaded\n");
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(3, Base())));
  ASSERT_TRUE(LoadEpisodes(state, W(Url("/feed.xml"))));
  Said();
  // An empty selection is refused with its own message.
  DownloadSelectedEpisodes(state, {});
  EXPECT_EQ(Said(), "! No episode selected\n");

  // One new and two on disk: the single download, no skipped count.
  ASSERT_TRUE(testenv::WriteFile(downloads + "/Episode 1.mp3", "old"));
  ASSERT_TRUE(testenv::WriteFile(downloads + "/Episode 3.mp3", "old"));
  // The selection order does not matter. Episodes 1 and 3 exist without an origin and are skipped;
  // a single download is announced without a count, and the skipped ones are not mentioned.
  DownloadSelectedEpisodes(state, {2, 0, 1});
  EXPECT_EQ(Said(), "! Downloading\n");
  ASSERT_TRUE(DownloadsIdle());
  EXPECT_EQ(Said(), "! Download complete\n");
  EXPECT_EQ(testenv::ReadFile(downloads + "/Episode 2.mp3"), "audio /e2.mp3");
  // The file already on disk is left untouched.
  EXPECT_EQ(testenv::ReadFile(downloads + "/Episode 1.mp3"), "old");

  DownloadSelectedEpisodes(state, {0, 1, 2});
  // With everything present, the selected and the all commands each have their own message.
  EXPECT_EQ(Said(), "! All selected episodes already downloaded\n");
  DownloadAllEpisodes(state);
  EXPECT_EQ(Said(), "! No episodes to download\n");

  ::unlink((downloads + "/Episode 1.mp3").c_str());
  ::unlink((downloads + "/Episode 2.mp3").c_str());
  DownloadSelectedEpisodes(state, {0, 1, 2});
  // With more than one download, the count and the skipped number are spoken, and completion uses
  // the count too.
  EXPECT_EQ(Said(), "! Downloading 2 episodes, 1 skipped\n");
  ASSERT_TRUE(DownloadsIdle());
  EXPECT_EQ(Said(), "! 2 downloads complete\n");
  for (const char* name : {"/Episode 1.mp3", "/Episode 2.mp3", "/Episode 3.mp3"}) ::unlink((downloads + name).c_str());
  DownloadAllEpisodes(state);
  EXPECT_EQ(Said(), "! Downloading 3 episodes\n");
  ASSERT_TRUE(DownloadsIdle());
  EXPECT_EQ(Said(), "! 3 downloads complete\n");
}

// With the audio layer up, as in the program: an answer that is no episode
// (a login page, an error, a stub no decoder opens) fails, leaves no file
// and is tried again by the next Download; only the real audio is kept.
TEST_F(EpisodeFiles, OnlyAudioIsKeptAndTheRestCountsAsFailed) {
  // The audio library is started so finished downloads can be checked by decoding them.
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  // A null pointer with a custom deleter calls BASS_Free when the test leaves, even through an
  // early ASSERT return.
  const std::shared_ptr<void> audioDown(nullptr, [](void*) { BASS_Free(); });
  // Episode 1 is an HTML login page, episode 2 a 404, episode 3 junk labelled audio/mpeg, and
  // episode 4 a real one-unit tone.
  server.Handle("/e1.mp3", testhttp::Respond(200, "<html><body>Members only: log in</body></html>",
                                             {"Content-Type: text/html; charset=utf-8"}));
  server.Handle("/e2.mp3", testhttp::Respond(404, "Not here"));
  server.Handle("/e3.mp3", testhttp::Respond(200, "\x01\x02garbage\xff", {"Content-Type: audio/mpeg"}));
  const std::string tone = testenv::ReadFile(ToneMp3(1));
  server.Handle("/e4.mp3", testhttp::Respond(200, tone, {"Content-Type: audio/mpeg"}));
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(4, Base())));
  ASSERT_TRUE(LoadEpisodes(state, W(Url("/feed.xml"))));
  Said();
  DownloadAllEpisodes(state);
  EXPECT_EQ(Said(), "! Downloading 4 episodes\n");
  ASSERT_TRUE(DownloadsIdle());
  // A mixed outcome is summed up as complete and failed counts.
  EXPECT_EQ(Said(), "! 1 complete, 3 failed\n");
  std::vector<std::string> files;
  // Only the tone survives; the failed downloads leave no file, not even a partial one.
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"Episode 4.mp3"});
  EXPECT_EQ(testenv::ReadFile(downloads + "/Episode 4.mp3"), tone);

  // Since episode 1 left no file it is tried again, and a single failure has its own wording.
  DownloadSelectedEpisodes(state, {0});
  EXPECT_EQ(Said(), "! Downloading\n");
  ASSERT_TRUE(DownloadsIdle());
  EXPECT_EQ(Said(), "! Download failed\n");
  EXPECT_FALSE(testenv::Exists(downloads + "/Episode 1.mp3"));
}

TEST_F(EpisodeFiles, AnEpisodeDownloadingAlreadyIsNotAskedForTwice) {
  std::atomic<int> came{0}, left{0};
  // Episode 1's answer is held open, so its download stays in progress.
  server.Handle("/e1.mp3", testhttp::HoldUntilClientGoes(came, left));
  Serve({"/e2.mp3"});
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(2, Base())));
  ASSERT_TRUE(LoadEpisodes(state, W(Url("/feed.xml"))));
  Said();
  DownloadSelectedEpisodes(state, {0});
  EXPECT_EQ(Said(), "! Downloading\n");
  ASSERT_TRUE(testenv::WaitUntil([&] { return came.load() == 1; }));
  // Asking again for an episode still downloading is refused without a second request.
  DownloadSelectedEpisodes(state, {0});
  EXPECT_EQ(Said(), "! Already downloading\n");
  DownloadAllEpisodes(state);
  // Episode 1 in progress counts as skipped and only episode 2 is fetched; the count is spoken as
  // "1 episodes".
  EXPECT_EQ(Said(), "! Downloading 1 episodes, 1 skipped\n");
  // Stopping the server ends the held answer, letting that download finish so the manager can go
  // idle.
  server.Stop();  // the held answer ends
  ASSERT_TRUE(DownloadsIdle());
  // The server saw exactly one request for episode 1 across all three commands.
  EXPECT_EQ(came.load(), 1);
  EXPECT_EQ(GetDownloadManager().PendingUrls().size(), 0u);
  Said();
}

TEST_F(EpisodeFiles, OneFolderPerFeedUsesTheCleanedSubscriptionName) {
  Serve({"/e1.mp3"});
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(1, Base())));
  const int id = Subscribe("AC/DC Live", "/feed.xml");
  ASSERT_GE(id, 1);
  RefreshSubscriptionsList(state);
  ASSERT_TRUE(LoadSubscription(state, 0));
  // The setting is read when the download starts, so setting it after the load still takes effect.
  Settings.Downloads.OrganizeByFeed = true;
  DownloadSelectedEpisodes(state, {0});
  ASSERT_TRUE(DownloadsIdle());
  // The subscription name is cleaned like a file name, so "/" becomes "_".
  EXPECT_EQ(testenv::ReadFile(downloads + "/AC_DC Live/Episode 1.mp3"), "audio /e1.mp3");
  // Unsubscribed meanwhile: the downloads folder itself.
  Database::DeletePodcastSubscription(id);
  RefreshSubscriptionsList(state);
  // An id no longer among the subscriptions falls back to the downloads folder, ending in a slash.
  EXPECT_EQ(DownloadTargetFolder(state.subscriptions, id), W(downloads + "/"));
  Settings.Downloads.Path = W(downloads + "/");  // a trailing slash is not doubled
  EXPECT_EQ(DownloadTargetFolder(state.subscriptions, -1), W(downloads + "/"));
  // An empty path means the desktop's Downloads folder, also ending in a slash.
  Settings.Downloads.Path.clear();  // the desktop's Downloads folder
  EXPECT_EQ(DownloadTargetFolder(state.subscriptions, -1), W(desktop::DownloadsFolder() + "/"));
  Said();
}

// ---------------------------------------------------------------------------
// OPML.

TEST_F(Podcasts, ImportSubscribesEachFeedAndExportWritesThemAll) {
  server.Handle("/titled.xml", testhttp::Respond(200, "<rss><channel><title>From Feed</title><item><title>A</title>"
                                                      "<enclosure url=\"http://h/a.mp3\"/></item></channel></rss>"));
  ASSERT_GE(Subscribe("Old", "/old.xml"), 1);
  const std::string opml = folder + "/in.opml";
  // Three outlines: "Old" is already subscribed and is skipped; an empty text makes the importer
  // fetch the title from /titled.xml; and the outline with no text points at a path with no
  // handler, so it is stored as "Unknown Podcast" and still counts as imported.
  ASSERT_TRUE(testenv::WriteFile(
      opml, "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>"
            "<outline text=\"Old\" xmlUrl=\"" + Url("/old.xml") + "\"/>"
            "<outline text=\"\" xmlUrl=\"" + Url("/titled.xml") + "\"/>"
            "<outline xmlUrl=\"" + Url("/missing.xml") + "\"/></body></opml>"));
  // Without an import job the import runs to its end and returns its result.
  EXPECT_TRUE(ImportOpmlFile(state, W(opml)));
  EXPECT_EQ(Said(), "! Importing feeds\n! Imported 2 feeds, 1 skipped\n");
  ASSERT_EQ(state.subscriptions.size(), 3u);
  std::vector<std::string> names;
  for (const PodcastSubscription& s : state.subscriptions) names.push_back(U(s.name));
  // The order of subscriptions is not under test, so the names are sorted.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"From Feed", "Old", "Unknown Podcast"}));

  ASSERT_TRUE(testenv::WriteFile(folder + "/empty.opml", "<opml><body></body></opml>"));
  // A file with no outlines fails and says so.
  EXPECT_FALSE(ImportOpmlFile(state, W(folder + "/empty.opml")));
  EXPECT_EQ(Said(), "! No feeds found in file\n");

  ASSERT_TRUE(CanExportOpml(state));
  ExportOpmlFile(state, W(folder + "/out.opml"));
  EXPECT_EQ(Said(), "! Exported 3 subscriptions\n");
  EXPECT_NE(testenv::ReadFile(folder + "/out.opml").find("From Feed"), std::string::npos);
  // A path into a folder that does not exist cannot be created and is reported.
  ExportOpmlFile(state, W(folder + "/no/such/out.opml"));
  EXPECT_EQ(Said(), "! Failed to create file\n");
  state.subscriptions.clear();
  // With no subscriptions the check fails and speaks the reason itself.
  EXPECT_FALSE(CanExportOpml(state));
  EXPECT_EQ(Said(), "! No subscriptions to export\n");

  // ".opml" is added only when the file name has no extension; a dot in a folder name does not
  // count.
  EXPECT_EQ(WithOpmlExtension(L"/d/podcasts"), L"/d/podcasts.opml");
  EXPECT_EQ(WithOpmlExtension(L"/d/subs.xml"), L"/d/subs.xml");
  EXPECT_EQ(WithOpmlExtension(L"/d.x/subs"), L"/d.x/subs.opml");
}

// With the window's jobs, an import's title fetches wait on a worker: a feed
// loaded meanwhile does not stop them, their answer is applied once back, and
// a window closed while a feed holds imports nothing.
TEST_F(Podcasts, ImportFetchesTitlesOnItsOwnJob) {
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  server.Handle("/held.xml", testhttp::HoldUntilClientGoes(held, left));
  server.Handle("/titled.xml", testhttp::Respond(200, "<rss><channel><title>From Feed</title><item><title>A</title>"
                                                      "<enclosure url=\"http://h/a.mp3\"/></item></channel></rss>"));
  server.Handle("/feed.xml", testhttp::Respond(200, Feed(3, Base())));
  // The feed job and the import job are separate, so a load cannot stop an import.
  auto job = std::make_unique<DialogJob>();
  auto importJob = std::make_unique<DialogJob>();
  state.job = job.get();
  state.import_job = importJob.get();
  // Writes a one-outline file with no text, forcing a title fetch for that URL.
  const auto opml = [&](const std::string& name, const std::string& path) {
    const std::string file = folder + "/" + name + ".opml";
    EXPECT_TRUE(testenv::WriteFile(file, "<opml><body><outline xmlUrl=\"" + Url(path) + "\"/></body></opml>"));
    return W(file);
  };

  int answers = 0;
  bool changed = false;
  // With an import job set, the call returns false at once; the callback later says whether the
  // subscriptions changed.
  EXPECT_FALSE(ImportOpmlFile(state, opml("titled", "/titled.xml"), [&](bool c) {
    ++answers;
    changed = c;
  }));
  EXPECT_EQ(Said(), "! Importing feeds\n");
  bool loaded = false;
  // A feed load on the other job meanwhile; both answers must arrive.
  LoadEpisodes(state, W(Url("/feed.xml")), [&](bool ok) { loaded = ok; });
  ASSERT_TRUE(testenv::WaitUntil([&] {
    testposts::DeliverAll();
    return loaded && answers == 1;
  }));
  EXPECT_TRUE(changed);
  ASSERT_EQ(state.subscriptions.size(), 1u);
  EXPECT_EQ(U(state.subscriptions[0].name), "From Feed");
  const std::string said = Said();
  EXPECT_NE(said.find("Imported 1 feeds"), std::string::npos) << said;

  // This import's only feed is held by the server.
  ImportOpmlFile(state, opml("held", "/held.xml"), [&](bool) { ++answers; });
  ASSERT_TRUE(testenv::WaitUntil([&] { return held.load() == 1; }));
  bool answered = false;
  // Messages for other dialogs are still delivered while the import waits.
  DialogMessages other([&](unsigned, WPARAM, LPARAM) { answered = true; });
  PostDialogMessage(other.handle(), WM_USER);
  testposts::DeliverAll();
  EXPECT_TRUE(answered);
  // Destroying both jobs stands for closing the window; the state pointers are cleared at once.
  importJob.reset();
  job.reset();
  state.job = state.import_job = nullptr;
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 1; }));
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  testposts::DeliverAll();
  // The callback did not run a second time, and the database still holds only the first import's
  // subscription.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(Database::LoadPodcastSubscriptions().size(), 1u);
  Said();
}

// Untitled feeds are fetched a few at once, each bounded: silent servers
// hold only their own fetches while the rest are titled, and the import
// ends with the Part's texts. A window closed during an import keeps the
// feeds titled so far and says the import was cancelled.
TEST_F(Podcasts, AnImportFetchesAFewAtOnceAndAClosedWindowKeepsWhatCame) {
  std::atomic<int> held{0};
  std::atomic<int> left{0};
  server.Handle("/silent.xml", testhttp::HoldUntilClientGoes(held, left));
  for (int i = 1; i <= 5; ++i)
    server.Handle("/t" + std::to_string(i) + ".xml",
                  testhttp::Respond(200, "<rss><channel><title>Feed " + std::to_string(i) +
                                             "</title><item><title>A</title><enclosure url=\"http://h/a.mp3\"/></item>"
                                             "</channel></rss>"));
  // Each file has one named outline that needs no fetch, then `silent` outlines and `titled`
  // outlines. The query suffix makes every URL distinct, within a file and between files, so none
  // is skipped as already subscribed.
  const auto opml = [&](const std::string& name, int silent, int titled) {
    std::string xml = "<opml><body><outline text=\"Named\" xmlUrl=\"" + Url("/named-" + name + ".xml") + "\"/>";
    for (int i = 0; i < silent; ++i) xml += "<outline xmlUrl=\"" + Url("/silent.xml") + "?" + name + std::to_string(i) + "\"/>";
    for (int i = 1; i <= titled; ++i) xml += "<outline xmlUrl=\"" + Url("/t" + std::to_string(i) + ".xml") + "?" + name + "\"/>";
    const std::string file = folder + "/" + name + ".opml";
    EXPECT_TRUE(testenv::WriteFile(file, xml + "</body></opml>"));
    return W(file);
  };
  // Only the import job is set here.
  auto importJob = std::make_unique<DialogJob>();
  state.import_job = importJob.get();

  // Three silent servers among eight feeds: the five others are titled while
  // the three still hold, and the silent ones end at their bound.
  int answers = 0;
  // 1 named + 3 silent + 5 titled = 9 feeds.
  ImportOpmlFile(state, opml("a", 3, 5), [&](bool) { ++answers; });
  // All five titled feeds are fetched while the three silent ones are still held, so silent
  // servers do not hold up the rest.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    int titled = 0;
    for (int i = 1; i <= 5; ++i) titled += server.RequestCount("/t" + std::to_string(i) + ".xml");
    return held.load() == 3 && titled == 5;
  }));
  // No silent fetch has been given up yet at this point.
  EXPECT_EQ(left.load(), 0);
  ASSERT_TRUE(testenv::WaitUntil([&] {
    testposts::DeliverAll();
    return answers == 1;
  }));
  // The answer comes only after all three silent fetches have ended at their bound.
  EXPECT_EQ(left.load(), 3);
  // The silent feeds are still stored, as "Unknown Podcast", so all nine count.
  EXPECT_EQ(Said(), "! Importing feeds\n! Imported 9 feeds\n");
  std::vector<std::string> names;
  for (const PodcastSubscription& sub : state.subscriptions) names.push_back(U(sub.name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Feed 1", "Feed 2", "Feed 3", "Feed 4", "Feed 5", "Named", "Unknown Podcast",
                                             "Unknown Podcast", "Unknown Podcast"}));

  // Closed while two feeds hold: the named and the two fetched are kept.
  ImportOpmlFile(state, opml("b", 2, 2), [&](bool) { ++answers; });
  EXPECT_EQ(Said(), "! Importing feeds\n");
  // A copy of the shared progress keeps it alive and readable after the import ends; its lock
  // guards done.
  const std::shared_ptr<OpmlImportProgress> progress = state.import_progress;
  ASSERT_TRUE(progress);
  // Five held is the three earlier plus the two new silent ones; three done is the named feed plus
  // the two titled ones.
  ASSERT_TRUE(testenv::WaitUntil([&] {
    std::lock_guard<std::mutex> hold(progress->lock);
    return held.load() == 5 && progress->done.size() == 3;
  }));
  // Ending the import speaks the cancellation with the number of feeds imported so far.
  EndOpmlImport(state);
  EXPECT_EQ(Said(), "! Import cancelled, 3 feeds imported\n");
  // Both held clients are let go.
  EXPECT_TRUE(testenv::WaitUntil([&] { return left.load() == 5; }));
  importJob.reset();
  state.import_job = nullptr;
  EXPECT_TRUE(testenv::WaitUntil([] { return DialogJobThreadsRunning() == 0; }));
  testposts::DeliverAll();
  // A cancelled import does not run its callback, so the count stays at the first import's single
  // answer.
  EXPECT_EQ(answers, 1);
  // 9 from the first file plus the 3 kept from the second makes 12.
  EXPECT_EQ(Database::LoadPodcastSubscriptions().size(), 12u);
  EndOpmlImport(state);  // none runs: nothing said
  EXPECT_EQ(Said(), "");
}

}  // namespace
