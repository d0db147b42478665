/*
 * Checks how station links become playable stream URLs: spotting playlist URLs by their path,
 * reading PLS and M3U bodies into URL and label pairs, and following playlists fetched from a
 * local test server. The Served fixture serves fixed bodies and counts requests, so tests can
 * check how many fetches a resolution makes. Examples are the three-fetch limit on chains and the
 * single nested playlist followed for entries. Endless answers check that requests end rather than
 * wait for a body that never stops. FakeUi records the busy, idle and menu calls that
 * ResolveSearchResult makes through SetStreamResolveUi, in order.
 */
#include "online/stream_resolution.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/text.h"
#include "online/http_fetch.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using testhttp::HttpServer;

std::wstring W(const std::string& s) { return Utf8ToWide(s); }

// Reads a sample playlist from the playlists test data as raw bytes.
std::string Playlist(const std::string& name) { return testenv::ReadFile(testenv::TestData("playlists/" + name)); }

TEST(IsPlaylistUrl, ByTheNameOfThePath) {
  struct Case {
    const wchar_t* url;
    bool playlist;
  };
  // Only the path's last part counts: it must end in .pls, .m3u or .m3u8 in any case, and the
  // query is ignored. A fragment, a trailing slash or a name inside the query does not count, and
  // a bare extension with nothing before it is no playlist.
  const Case cases[] = {
      {L"http://h/listen.pls", true},       {L"http://h/live.M3U8?token=1", true},
      {L"http://h/a.m3u", true},            {L"https://h/x.PLS?a=b.mp3", true},
      {L"http://h/stream.mp3", false},      {L"http://h/stream.m3u8/", false},
      {L"http://h/a.pls#frag", false},      {L"http://h/x?file=a.pls", false},
      {L".pls", false},                     {L"a.pls", true},
      {L".m3u8", false},                   {L"a.m3u8", true},                     {L"", false},
  };
  // Prints the URL so a failing case is named.
  for (const Case& c : cases) EXPECT_EQ(IsPlaylistUrl(c.url), c.playlist) << WideToUtf8(c.url);
}

TEST(PlaylistReaders, Bodies) {
  struct Case {
    std::string name;
    std::string body;
    std::wstring first;
    std::vector<std::pair<std::wstring, std::wstring>> entries;  // url, label
  };
  // A 25-entry PLS, to show that only the first 20 entries are read.
  std::string pls25 = "[playlist]\n";
  for (int n = 1; n <= 25; ++n) pls25 += "File" + std::to_string(n) + "=http://s/" + std::to_string(n) + "\n";
  // PLS keys are matched without regard to case, and values lose spaces, tabs and CR. An entry
  // without a title becomes "Stream N". File URLs and bare paths are dropped, as is an upper-case
  // HTTP scheme. An EXTINF title passes over a comment and a dropped line to the next kept URL. An
  // HTML page gives nothing, and a last line without a line break is still read.
  const Case cases[] = {
      {"lower-case PLS", "[Playlist]\nfile1= http://s/a \t\r\ntitle1=\tJazz \r\n", L"http://s/a", {{L"http://s/a", L"Jazz"}}},
      {"PLS without File1",
       "[playlist]\nFile2=http://s/b\nTitle2=\n",
       L"",
       {{L"http://s/b", L"Stream 2"}}},
      {"PLS naming a local file", "[playlist]\nFile1=file:///etc/passwd\nFile2=/dev/zero\n", L"", {}},
      {"PLS with a local first entry",
       "[playlist]\nFile1=file:///etc/passwd\nFile2=https://s/ok\n",
       L"",
       {{L"https://s/ok", L"Stream 2"}}},
      {"EXTINF title", "#EXTM3U\n#EXTINF:-1,Jazz Radio\nhttp://s/jazz\n", L"http://s/jazz", {{L"http://s/jazz", L"Jazz Radio"}}},
      {"two bare lines",
       "http://s/1\r\n\r\n  https://s/2  \n",
       L"http://s/1",
       {{L"http://s/1", L"Stream 1"}, {L"https://s/2", L"Stream 2"}}},
      {"title kept over a comment",
       "#EXTINF:10,Title\n# comment\nHTTP://s/caps\nhttp://s/x\n",
       L"http://s/x",
       {{L"http://s/x", L"Title"}}},
      {"bare URL without line break", "http://s/only", L"http://s/only", {{L"http://s/only", L"Stream 1"}}},
      {"HTML page", "<html><body><a href=\"http://s/x\">x</a></body></html>", L"", {}},
      {"empty", "", L"", {}},
  };
  for (const Case& c : cases) {
    // A PLS whose File1 is missing or local gives an empty first URL even when later entries are
    // kept.
    EXPECT_EQ(ExtractFirstStreamUrl(c.body), c.first) << c.name;
    std::vector<std::pair<std::wstring, std::wstring>> got;
    for (const StreamChoice& e : ParsePlaylistEntries(c.body)) got.emplace_back(e.url, e.label);
    EXPECT_EQ(got, c.entries) << c.name;
  }
  // Of the 25 entries, 20 come back, ending at File20.
  const auto twenty = ParsePlaylistEntries(pls25);
  ASSERT_EQ(twenty.size(), 20u);
  EXPECT_EQ(twenty.back().url, L"http://s/20");
}

TEST(PlaylistReaders, RecordedPlaylists) {
  TB_NEEDS_TESTDATA();
  const auto bassdrive = ParsePlaylistEntries(Playlist("totem-pl-parser/BassDrive.pls"));
  ASSERT_EQ(bassdrive.size(), 12u);
  EXPECT_EQ(bassdrive[0].url, L"http://shouthostdirect16.streams.bassdrive.com:8200");
  EXPECT_EQ(bassdrive[0].label, L"(#1) Bassdrive - Worldwide Drum and Bass Radio");
  // Entries 12 and 13 are missing; 21 lies past the 20 read.
  const auto missing = ParsePlaylistEntries(Playlist("totem-pl-parser/missing-items.pls"));
  // missing[11] is the entry after the gap, so later entries shift down rather than leaving holes.
  ASSERT_EQ(missing.size(), 18u);
  EXPECT_EQ(missing[11].label, L"NRK P1 (Norway)");
  // The URL is kept with its query string.
  EXPECT_EQ(ExtractFirstStreamUrl(Playlist("totem-pl-parser/radioclasica.mp3.m3u")),
            L"http://195.10.10.207/rtve/radioclasica.mp3?GKID=8b5081ecad8d11e2973900163e914f68");
  EXPECT_EQ(ParsePlaylistEntries(Playlist("totem-pl-parser/radioclasica.mp3.m3u"))[0].label, L"Flumotion Stream");
  // Local files named by a remote playlist are never taken.
  EXPECT_TRUE(ParsePlaylistEntries(Playlist("mopidy/quoted.pls")).empty());
  EXPECT_EQ(ExtractFirstStreamUrl(Playlist("mopidy/extm3u.m3u")), L"");
  // IsHlsPlaylist judges the body text: both HLS samples pass and a plain M3U fails.
  EXPECT_TRUE(IsHlsPlaylist(Playlist("m3u8-python/variant-playlist.m3u8")));
  EXPECT_TRUE(IsHlsPlaylist(Playlist("m3u8-python/sliding-window-playlist.m3u8")));
  EXPECT_FALSE(IsHlsPlaylist(Playlist("totem-pl-parser/radioclasica.mp3.m3u")));
}

// Each test gets a fresh server; Serve registers a fixed 200 answer with a content type, PLS by
// default, and Requests counts every request so far.
struct Served : ::testing::Test {
  HttpServer server;
  // ASSERT stops the test when the server cannot start.
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void Serve(const std::string& path, const std::string& body, const std::string& type = "audio/x-scpls") {
    server.Handle(path, testhttp::Respond(200, body, {"Content-Type: " + type}));
  }
  std::wstring Url(const std::string& path) const { return W(server.Url(path)); }
  int Requests() const { return static_cast<int>(server.Requests().size()); }
};

TEST_F(Served, ChainsStopAfterThreeFetches) {
  // A chain p1 to p4: after three fetches, ResolvePlaylistUrl returns the URL p3 named, though it
  // is still a playlist, without fetching it.
  Serve("/p1.pls", "[playlist]\nFile1=" + server.Url("/p2.pls") + "\n");
  Serve("/p2.pls", "[playlist]\nFile1=" + server.Url("/p3.m3u") + "\n");
  Serve("/p3.m3u", server.Url("/p4.m3u8") + "\n");
  Serve("/p4.m3u8", server.Url("/stream.mp3") + "\n");
  EXPECT_EQ(ResolvePlaylistUrl(Url("/p1.pls")), Url("/p4.m3u8"));
  EXPECT_EQ(Requests(), 3);

  // A TuneIn link whose PLS names an MP3 stream: two fetches.
  Serve("/Tune.ashx", server.Url("/radio.pls") + "\n", "audio/x-mpegurl");
  Serve("/radio.pls", "[playlist]\nFile1=http://s/stream.mp3\nTitle1=Radio\n");
  // Resolving this TuneIn hit fetches the link and the PLS it names, two requests on top of the
  // three above, and stops at the MP3 URL.
  StationSearchResult hit{L"Radio", Url("/Tune.ashx?id=s1"), L"", L"", 128, kSourceTuneInLink};
  EXPECT_EQ(ResolveStationStreamUrl(hit), L"http://s/stream.mp3");
  EXPECT_EQ(Requests(), 5);
}

TEST_F(Served, EntriesFollowOneNestedPlaylist) {
  Serve("/outer.m3u", "#EXTINF:-1,Outer\n" + server.Url("/inner.pls") + "\n");
  // Inside the nested PLS, the second s/a entry is dropped as a duplicate, keeping the first
  // title, and the deeper playlist is neither followed nor listed.
  Serve("/inner.pls",
        "[playlist]\nFile1=http://s/a\nTitle1=A\nFile2=http://s/b\nFile3=http://s/a\nTitle3=Again\nFile4=" +
            server.Url("/deeper.pls") + "\n");
  const auto entries = FetchPlaylistEntries(Url("/outer.m3u"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].url, L"http://s/a");
  EXPECT_EQ(entries[0].label, L"A");
  // s/b has no title, so it is named by its PLS number.
  EXPECT_EQ(entries[1].label, L"Stream 2");
  EXPECT_EQ(server.RequestCount("/deeper.pls"), 0);
  EXPECT_TRUE(FetchPlaylistEntries(Url("/missing.pls")).empty());  // a 404 page
  // A local file named by the answer gives nothing.
  Serve("/local.pls", "[playlist]\nFile1=file:///etc/passwd\n");
  EXPECT_EQ(ResolvePlaylistUrl(Url("/local.pls")), L"");
  EXPECT_TRUE(FetchPlaylistEntries(Url("/local.pls")).empty());
}

TEST_F(Served, HlsAnswersGiveTheirOwnUrl) {
  TB_NEEDS_TESTDATA();
  Serve("/variant.m3u8", Playlist("m3u8-python/variant-playlist.m3u8"), "application/vnd.apple.mpegurl");
  Serve("/window.m3u8", Playlist("m3u8-python/sliding-window-playlist.m3u8"), "application/vnd.apple.mpegurl");
  // An HLS answer is itself the stream: resolving gives back the request URL, and the entry list
  // holds only that URL.
  for (const std::string path : {"/variant.m3u8", "/window.m3u8"}) {
    EXPECT_EQ(ResolvePlaylistUrl(Url(path)), Url(path)) << path;
    const auto entries = FetchPlaylistEntries(Url(path));
    ASSERT_EQ(entries.size(), 1u) << path;
    EXPECT_EQ(entries[0].url, Url(path));
  }
  // Named by a PLS, the HLS playlist is the stream.
  Serve("/hls.pls", "[playlist]\nFile1=" + server.Url("/window.m3u8") + "\nTitle1=Live\n");
  StationSearchResult hit{L"Live", Url("/hls.pls"), L"", L"", 0, kSourceTuneInLink};
  EXPECT_EQ(ResolveStationStreamUrl(hit), Url("/window.m3u8"));
  // The HLS URL named by the PLS is the only choice, labelled Live.
  const auto streams = ResolveStationStreams(hit);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].url, Url("/window.m3u8"));
  EXPECT_EQ(streams[0].label, L"Live");
}

// A body that would go on for ever: 2 MiB sent, then the connection held
// open until the peer closes it. A reader that waited for the end would wait
// for the stall time-out and then have 2 MiB of text.
testhttp::Handler Endless(const std::string& type, std::atomic<bool>* done) {
  return [type, done](const testhttp::Request&, testhttp::Connection& c) {
    // 16 KiB pieces; 128 of them make the 2 MiB.
    const std::string piece(16384, 'a');
    if (c.SendHead(200, {"Content-Type: " + type, "Transfer-Encoding: chunked", "Connection: close"})) {
      // A failed SendChunk ends the loop early.
      for (size_t sent = 0; sent < (2u << 20) && c.SendChunk(piece);) sent += piece.size();
      // Waits, up to the test's wait bound, for the client to close, so the handler ends only
      // after the client gives up.
      c.WaitForPeerClose(static_cast<int>(testenv::kWaitBound.count()));
    }
    // Set on every way out, a failed SendHead included, so the test can wait for the handler to
    // end.
    done->store(true);
  };
}

TEST_F(Served, EndlessAnswersEndTheRequest) {
  // With an endless body under audio, video or text types, the plain fetch, playlist resolution
  // and station resolution must each return without reading it all.
  for (const std::string type : {"audio/mpeg", "video/mp4", "text/plain"}) {
    std::atomic<bool> done{false};
    server.Handle("/listen.pls", Endless(type, &done));
    // The plain fetch returns empty text for this answer.
    EXPECT_EQ(HttpGetText(Url("/listen.pls")), L"") << type;
    // Waits for the handler to end, so the next call does not overlap it.
    ASSERT_TRUE(testenv::WaitUntil([&] { return done.load(); })) << type;
    done = false;
    EXPECT_EQ(ResolvePlaylistUrl(Url("/listen.pls")), L"") << type;
    ASSERT_TRUE(testenv::WaitUntil([&] { return done.load(); })) << type;
    // Kept as the URL to play, as an unresolved playlist is.
    done = false;
    StationSearchResult hit{L"Radio", Url("/listen.pls"), L"", L"", 0, kSourceDirectUrl};
    EXPECT_EQ(ResolveStationStreamUrl(hit), Url("/listen.pls")) << type;
    // The handler holds `done`: it must have finished before the next round.
    ASSERT_TRUE(testenv::WaitUntil([&] { return done.load(); })) << type;
  }
  // Playlists served under audio types are read.
  for (const std::string type : {"audio/x-scpls", "audio/x-mpegurl", "audio/mpegurl; charset=utf-8"}) {
    // These audio types count as playlist answers, one with a charset parameter.
    Serve("/typed.pls", "[playlist]\nFile1=http://s/a\n", type);
    EXPECT_EQ(ResolvePlaylistUrl(Url("/typed.pls")), L"http://s/a") << type;
  }
}

// Installs a busy callback that logs busy or idle and a menu callback that logs the choice count,
// checks the owner and returns answer; the destructor installs an empty UI.
struct FakeUi {
  std::vector<std::string> calls;
  int answer = 0;
  FakeUi() {
    SetStreamResolveUi({[this](bool busy) { calls.push_back(busy ? "busy" : "idle"); },
                        [this](void* owner, const std::vector<StreamChoice>& choices) {
                          calls.push_back("menu " + std::to_string(choices.size()));
                          // The owner passed to ResolveSearchResult must reach the menu unchanged;
                          // the test passes this object's address.
                          EXPECT_EQ(owner, reinterpret_cast<void*>(this));
                          return answer;
                        }});
  }
  ~FakeUi() { SetStreamResolveUi({}); }
};

TEST_F(Served, ResolveSearchResultOffersAMenuForSeveral) {
  Serve("/none.pls", "[playlist]\n");
  Serve("/one.pls", "[playlist]\nFile1=http://s/1\n");
  Serve("/three.pls", "[playlist]\nFile1=http://s/1\nFile2=http://s/2\nFile3=http://s/3\n");
  FakeUi ui;
  void* owner = &ui;
  auto tuneIn = [&](const std::string& path) {
    return StationSearchResult{L"x", Url(path), L"", L"", 0, kSourceTuneInLink};
  };

  // An empty PLS gives found false and an empty URL.
  StreamResolution r = ResolveSearchResult(owner, tuneIn("/none.pls"));
  EXPECT_FALSE(r.found);
  EXPECT_EQ(r.url, L"");
  r = ResolveSearchResult(owner, tuneIn("/one.pls"));
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.url, L"http://s/1");
  // Each resolution is wrapped in one busy and one idle call; a single entry needs no menu.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"busy", "idle", "busy", "idle"}));

  ui.calls.clear();
  // With three entries the menu opens, and its answer indexes the list from zero, so 2 picks s/3.
  ui.answer = 2;
  r = ResolveSearchResult(owner, tuneIn("/three.pls"));
  EXPECT_EQ(r.url, L"http://s/3");
  // The busy cursor is gone before the menu opens.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"busy", "idle", "menu 3"}));
  ui.answer = -1;  // Esc in the menu
  r = ResolveSearchResult(owner, tuneIn("/three.pls"));
  // A cancelled menu still counts as found, with an empty URL, so found tells a cancel apart from
  // no streams.
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.url, L"");

  // A direct stream needs no request and no menu.
  ui.calls.clear();
  const int before = Requests();
  r = ResolveSearchResult(owner, StationSearchResult{L"d", L"http://s/direct", L"", L"", 0, kSourceDirectUrl});
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.url, L"http://s/direct");
  EXPECT_EQ(Requests(), before);
  // Busy and idle are reported even though nothing is fetched.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"busy", "idle"}));
}

TEST(ChooseStreamFromMenu, WithoutAChooserTheFirstIsTaken) {
  const std::vector<StreamChoice> choices = {{L"http://s/1", L"One"}, {L"http://s/2", L"Two"}};
  // Called with a null owner and no menu installed: an empty list gives empty, and otherwise the
  // first URL is taken.
  EXPECT_EQ(ChooseStreamFromMenu(nullptr, {}), L"");
  EXPECT_EQ(ChooseStreamFromMenu(nullptr, choices), L"http://s/1");
}

}  // namespace
