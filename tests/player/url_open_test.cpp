// Network items open on a worker: whatever a server does (the loopback table
// of misbehaviours), the user-interface thread answers a posted message
// while the server still holds the open, the item then fails with its box
// or plays, and nothing is left behind. A newer open or Stop replaces an
// open on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"
#include "platform/audiolib/source_net.h"
#include "platform/desktop/messages.h"
#include "platform/net/http.h"
#include "player/open_items.h"
#include "player/transport.h"
#include "tests/player/playback_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/wait.h"

namespace {

using playtest::Boxes;
using playtest::Commands;
using testenv::WaitUntil;

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A command id nobody handles: the hub's observer records it when the
// user-interface thread gets to it.
constexpr unsigned kProbe = 0xFFF0;

class UrlOpenTest : public playtest::PlaybackTest {
 protected:
  void SetUp() override {
    PlaybackTest::SetUp();
    server_ = std::make_unique<testhttp::MisbehavingServer>(
        testenv::ReadFile(playtest::Tone("item.mp3", 4.0, "-c:a libmp3lame -b:a 128k")));
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    Stop();
    server_.reset();
    audiolib::SetNetOpenDeadlineForTesting(0);
    PlaybackTest::TearDown();
  }
  // Posts a probe and lets the user-interface thread run once: true when
  // the probe was answered.
  bool Answers() {
    const std::string seen = std::to_string(kProbe) + ":" + std::to_string(++probes_);
    PostMainMessage(WM_COMMAND, kProbe, probes_);
    Pump();
    return std::find(Commands().begin(), Commands().end(), seen) != Commands().end();
  }
  // Once the server lets go, nothing is left: every worker is gone and the
  // server saw the client leave every answer (streams dropped were freed).
  void ExpectNothingLeft(const std::string& what) {
    server_->Release();
    EXPECT_TRUE(PumpUntil([] { return !OpenPending() && WaitForOpenWorkers(0); })) << what;
    EXPECT_TRUE(WaitUntil([&] { return server_->Holding() == 0; })) << what;
    EXPECT_FALSE(server_->GaveUp()) << what;
  }
  std::string Box(const std::string& url, int code, const OpenFailureCause& cause = {}) {
    return "Tallowbrine|" + WideToUtf8(UrlOpenErrorText(W(url), code, cause));
  }
  // The failure boxes of network opens shown so far.
  static std::vector<std::string> UrlBoxes() {
    std::vector<std::string> out;
    for (const std::string& b : Boxes())
      if (b.rfind("Tallowbrine|Cannot play URL:", 0) == 0) out.push_back(b);
    return out;
  }
  std::unique_ptr<testhttp::MisbehavingServer> server_;
  long probes_ = 0;
};

TEST_F(UrlOpenTest, NoMisbehaviourHoldsTheUserInterfaceThread) {
  // Longer than any wait of a test: only the server's own answer, or the
  // test letting it go, ends an open here. An open run on this thread would
  // still be waiting when the server gives up (a fault the server notes).
  audiolib::SetNetOpenDeadlineForTesting(10 * 60 * 1000);
  for (const testhttp::Misbehaviour& c : testhttp::MisbehavingServer::Table()) {
    Boxes().clear();
    server_->Hold();
    const std::string url = server_->Url(c.path);
    ASSERT_TRUE(PlayUrl(W(url), false)) << c.path;
    EXPECT_TRUE(Answers()) << c.path;
    if (!c.failsAtOnce) {
      // The server keeps the open waiting, and keys are answered meanwhile.
      ASSERT_TRUE(WaitUntil([&] { return server_->Holding() > 0; })) << c.path;
      EXPECT_TRUE(Answers()) << c.path;
      EXPECT_TRUE(OpenPending()) << c.path;
      EXPECT_TRUE(PlayerState.opening) << c.path;
      EXPECT_GT(server_->Holding(), 0) << c.path;
      server_->Release();
    }
    ASSERT_TRUE(PumpUntil([] { return !OpenPending(); })) << c.path;
    EXPECT_FALSE(PlayerState.opening) << c.path;
    const int code = c.failsAtOnce ? c.code : c.releasedCode;
    if (code != 0) {
      // A server that answered with no audio in its body is said to; a head
      // the stream cannot be read by is only an unsupported format.
      OpenFailureCause cause;
      cause.notAudio = code == BASS_ERROR_FILEFORM && c.path.rfind("/metaint", 0) != 0;
      EXPECT_EQ(UrlBoxes(), std::vector<std::string>{Box(url, code, cause)}) << c.path;
      EXPECT_EQ(PlayerState.output_stream, 0u) << c.path;
    } else {
      EXPECT_TRUE(UrlBoxes().empty()) << c.path << " " << ::testing::PrintToString(Boxes());
      ASSERT_NE(PlayerState.output_stream, 0u) << c.path;
      // Playing, or stalled where the held body stops.
      EXPECT_NE(BASS_ChannelIsActive(PlayerState.output_stream), BASS_ACTIVE_STOPPED) << c.path;
      Stop();  // the open stream itself is Stop's: a live one is freed
      FreeCurrentStreams();
    }
    ExpectNothingLeft(c.path);
  }
}

TEST_F(UrlOpenTest, TheOpenDeadlineEndsATrickleWithTheTimeOutBox) {
  audiolib::SetNetOpenDeadlineForTesting(1500);
  const std::string url = server_->Url("/trickled-body");
  ASSERT_TRUE(PlayUrl(W(url), false));
  EXPECT_TRUE(Answers());
  ASSERT_TRUE(PumpUntil([] { return !OpenPending(); }));
  EXPECT_EQ(UrlBoxes(), std::vector<std::string>{Box(url, BASS_ERROR_TIMEOUT)});
  EXPECT_NE(UrlBoxes().back().find("Error: Connection timed out. (code 40)"), std::string::npos);
  ExpectNothingLeft("deadline");
}

TEST_F(UrlOpenTest, ANewerOpenOrStopReplacesAPendingOneAndItsStreamIsFreed) {
  const std::wstring late = W(server_->Url("/answers-late"));
  // A file opened meanwhile plays; the late answer's stream, made after
  // that, is dropped and freed (the server sees the client go).
  ASSERT_TRUE(PlayUrl(late, false));
  ASSERT_TRUE(WaitUntil([&] { return server_->Holding() == 1; }));
  ASSERT_TRUE(PlayFile(W(playtest::Tone("file.wav", 3.0))));
  const HSTREAM file = PlayerState.output_stream;
  EXPECT_FALSE(OpenPending());
  server_->Release();
  ASSERT_TRUE(PumpUntil([] { return WaitForOpenWorkers(0); }));
  Pump();
  EXPECT_EQ(PlayerState.output_stream, file);
  EXPECT_EQ(BASS_ChannelIsActive(file), BASS_ACTIVE_PLAYING);
  EXPECT_TRUE(WaitUntil([&] { return server_->Holding() == 0; }));

  // A second URL replaces the first; Stop then gives up a third.
  server_->Hold();
  const int asked = server_->RequestCount("/answers-late");
  const std::wstring good = W(server_->Url("/ranges-late"));
  ASSERT_TRUE(PlayUrl(late, false));
  ASSERT_TRUE(PlayUrl(good, false));
  ASSERT_TRUE(PumpUntil([] { return !OpenPending(); }));
  EXPECT_TRUE(PlayerState.output_stream != 0 && !PlayerState.live);
  ASSERT_TRUE(PlayUrl(late, false));
  ASSERT_TRUE(WaitUntil([&] { return server_->RequestCount("/answers-late") >= asked + 2; }));
  Stop();
  EXPECT_FALSE(OpenPending());
  EXPECT_FALSE(PlayerState.opening);
  EXPECT_EQ(PlayerState.output_stream, 0u);
  ExpectNothingLeft("replaced");
  EXPECT_EQ(PlayerState.output_stream, 0u);
  EXPECT_TRUE(UrlBoxes().empty()) << ::testing::PrintToString(Boxes());
}

TEST_F(UrlOpenTest, APlaylistGoesOnPastFailingStreamsAndAnnouncesTheOneThatPlays) {
  Settings.Speech.TrackChange = true;
  Playlist = {W(server_->Url("/gzip")), W(server_->Url("/loop")), W(server_->Url("/answers-late"))};
  ClearSpoken();
  PlayTrack(0, true);
  // Not busy while the third waits for its server: Next or another list could replace it.
  ASSERT_TRUE(PumpUntil([] { return PlayerState.current_index == 2 && OpenPending(); }));
  EXPECT_FALSE(PlayerState.track_change_busy);
  ASSERT_TRUE(WaitUntil([&] { return server_->Holding() == 1; }));
  EXPECT_TRUE(Answers());
  // Play while it opens does not start it again.
  Play();
  EXPECT_EQ(server_->RequestCount("/answers-late"), 1);
  server_->Release();
  ASSERT_TRUE(PumpUntil([] { return PlayerState.output_stream != 0; }));
  EXPECT_TRUE(UrlBoxes().empty()) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(PlayerState.current_index, 2);
  EXPECT_TRUE(PumpUntil([&] { return Spoken().find("answers-late") != std::string::npos; })) << Spoken();
  Stop();
  FreeCurrentStreams();
  ExpectNothingLeft("playlist");
}

// A network stream that ends on its way is said and logged, and the playlist
// moves on as at any end; an item of known length that arrived whole ends
// without a word.
TEST_F(UrlOpenTest, AStreamThatDiesSaysSoIsLoggedAndTheListMovesOn) {
  InitLogger(Utf8ToWide(dir_));
  const std::string audio = testenv::ReadFile(playtest::Tone("short.mp3", 1.0, "-c:a libmp3lame -b:a 128k"));
  testhttp::HttpServer web;
  ASSERT_TRUE(web.Start());
  testhttp::IcyStreamOptions live;
  live.audio = audio;
  web.Handle("/live", testhttp::IcyStream(live));  // no length: the server's close ends it
  web.Handle("/cut.mp3", testhttp::CloseMidBody(audio, audio.size() * 4));
  web.Handle("/whole.mp3", testhttp::Respond(200, audio, {"Content-Type: audio/mpeg"}));
  const std::string next = playtest::Tone("next.mp3", 30.0);
  Settings.Playback.AutoAdvance = true;
  struct Case {
    const char* path;
    const char* said;  // nullptr: nothing
  };
  const Case cases[] = {
      {"/live", "Stream ended"},
      {"/cut.mp3", "Stream ended: connection lost"},
      {"/whole.mp3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = web.Url(c.path);
    Playlist = {W(url), Utf8ToWide(next)};
    ClearSpoken();
    PlayTrack(0, true);
    ASSERT_TRUE(PumpUntil([] { return PlayerState.current_index == 1 && PlayerState.output_stream != 0; }));
    EXPECT_EQ(BASS_ChannelIsActive(PlayerState.output_stream), BASS_ACTIVE_PLAYING);
    const std::string log = testenv::ReadFile(WideToUtf8(GetLogFilePath()));
    const std::string line = "[STREAM] Stream ended \"" + url + "\"";
    if (c.said) {
      EXPECT_NE(Spoken().find(c.said), std::string::npos) << Spoken();
      EXPECT_NE(log.find(line + ": " + c.said + "\r\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(Spoken().find("Stream ended"), std::string::npos) << Spoken();
      EXPECT_EQ(log.find(line), std::string::npos) << log;
    }
    Stop();
  }
  EXPECT_EQ(StreamEndKey(true, BASS_ERROR_TIMEOUT), std::string("Stream ended: the server stopped sending"));
  ShutdownLogger();
}

// Each cause an open meets is named in its box, the code kept: a refusal
// by its HTTP status, a web page or a feed as no audio stream, a
// certificate nobody vouches for as not trusted.
TEST_F(UrlOpenTest, AFailedOpenNamesItsCause) {
  testhttp::HttpServer web;
  ASSERT_TRUE(web.Start());
  web.Handle("/page", testhttp::Respond(200, "<!DOCTYPE html><html><body>" + std::string(30000, 'x') + "</body></html>",
                                        {"Content-Type: text/html"}));
  web.Handle("/feed", testhttp::Respond(200,
                                        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>" +
                                            std::string(30000, ' ') + "</channel></rss>",
                                        {"Content-Type: application/rss+xml"}));
  web.Handle("/gone", testhttp::Respond(410, "gone\n", {"Content-Type: text/plain"}));
  testhttp::HttpServer tls;
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert, {"radio.invalid"}));
  ASSERT_TRUE(tls.StartTls(cert.certFile, cert.keyFile));
  // Routed to the loopback server, its certificate not made trusted.
  net::SetTestConnectTo({":443:127.0.0.1:" + std::to_string(tls.Port())});
  struct Case {
    std::string url;
    int code;
    std::string reason;
  } cases[] = {
      {web.Url("/missing.mp3"), BASS_ERROR_FILEOPEN, "The server answered with HTTP status 404."},
      {web.Url("/gone"), BASS_ERROR_FILEOPEN, "The server answered with HTTP status 410."},
      {web.Url("/page"), BASS_ERROR_FILEFORM, "Not an audio stream."},
      {web.Url("/feed"), BASS_ERROR_FILEFORM, "Not an audio stream."},
      {"https://radio.invalid/live", BASS_ERROR_SSL, "The server's certificate is not trusted."},
  };
  for (const Case& c : cases) {
    Boxes().clear();
    std::vector<bool> ended;
    ASSERT_TRUE(PlayUrl(Utf8ToWide(c.url), false, true, [&](bool opened) { ended.push_back(opened); })) << c.url;
    ASSERT_TRUE(PumpUntil([&] { return !ended.empty(); })) << c.url;
    EXPECT_EQ(ended, std::vector<bool>{false}) << c.url;
    EXPECT_EQ(UrlBoxes(), std::vector<std::string>{"Tallowbrine|Cannot play URL:\n" + c.url + "\n\nError: " + c.reason +
                                                   " (code " + std::to_string(c.code) + ")"});
  }
  net::SetTestConnectTo({});

  // Translated, and for the log in English, naming no Windows library.
  EXPECT_EQ(WideToUtf8(OpenFailureReason(true, BASS_ERROR_FILEFORM, {}, false)), "Unsupported stream format.");
  InitTranslations();
  SetLanguage("fr");
  OpenFailureCause refused;
  refused.httpStatus = 404;
  EXPECT_EQ(WideToUtf8(UrlOpenErrorText(L"http://127.0.0.1/s", BASS_ERROR_FILEOPEN, refused)),
            "Impossible de lire l'URL :\nhttp://127.0.0.1/s\n\nErreur : Le serveur a r\xc3\xa9pondu avec le statut HTTP 404. "
            "(code 2)");
  EXPECT_EQ(WideToUtf8(OpenFailureReason(true, BASS_ERROR_FILEOPEN, refused, false)),
            "The server answered with HTTP status 404.");
  OpenFailureCause unreadable;
  unreadable.permissionDenied = true;
  EXPECT_EQ(WideToUtf8(FileOpenErrorText(L"/music/a.mp3", BASS_ERROR_FILEOPEN, unreadable)),
            "Impossible de lire le fichier :\na.mp3\n\nImpossible d'ouvrir le fichier : permission refus\xc3\xa9" "e.");
  SetLanguage("en");
}

}  // namespace
