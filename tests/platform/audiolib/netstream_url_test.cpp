// Network streams of the audio library against servers on 127.0.0.1: ICY
// radio with title changes, items of known length that seek while and after
// they download, redirects, TLS, and the ways a server can fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audiolib/bass.h"
#include "platform/audiolib/source_net.h"
#include "platform/net/http.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/http_server.h"
#include "tests/support/misbehaving_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using testenv::WaitUntil;
constexpr DWORD kUrlFlags = BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT;

struct Media {
  std::string mp3;            // file bytes
  std::vector<float> frames;  // the file decoded by the layer from disk
  long long frameCount = 0;
};

// A 440 Hz stereo MP3 of `seconds`, and its decoding as a local file.
Media MakeMp3(int seconds, const std::string& extraArgs = "") {
  audiotest::EnsureInit();
  Media m;
  const std::string path = testenv::MakeTempDir("net") + "/tone.mp3";
  EXPECT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
                                    "' -ac 2 -c:a libmp3lame -b:a 128k " + extraArgs,
                                path));
  m.mp3 = testenv::ReadFile(path);
  const HSTREAM file = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  EXPECT_NE(file, 0u);
  m.frames = audiotest::DecodeAll(file, 2);
  m.frameCount = static_cast<long long>(m.frames.size() / 2);
  BASS_StreamFree(file);
  return m;
}

const Media& Tone4() {
  static const Media m = MakeMp3(4);
  return m;
}

// Decodes to the end (the bound only ends a stream that never ends);
// interleaved stereo. `polls` counts the reads that found nothing yet.
std::vector<float> DecodeToEnd(HSTREAM h, std::atomic<int>* polls = nullptr) {
  std::vector<float> out;
  std::vector<float> buf(8192);
  WaitUntil([&] {
    while (true) {
      const DWORD got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
      if (got == static_cast<DWORD>(-1)) return true;
      if (got == 0) {  // waiting for the network
        if (polls) ++*polls;
        return false;
      }
      out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
    }
  });
  return out;
}

// The strings of a header list (each NUL-terminated, ended by an empty one).
std::vector<std::string> HeaderList(const char* block) {
  std::vector<std::string> lines;
  for (const char* p = block; p && *p; p += std::strlen(p) + 1) lines.emplace_back(p);
  return lines;
}

// What the notification procedures saw.
struct Seen {
  std::mutex mu;
  std::vector<std::string> metas;
  std::atomic<int> meta{0}, download{0}, end{0};
};

void OnMeta(HSYNC, DWORD channel, DWORD, void* user) {
  auto* seen = static_cast<Seen*>(user);
  const char* text = BASS_ChannelGetTags(channel, BASS_TAG_META);
  std::lock_guard<std::mutex> lock(seen->mu);
  seen->metas.emplace_back(text ? text : "(none)");
  seen->meta++;
}
void OnDownload(HSYNC, DWORD, DWORD, void* user) { static_cast<Seen*>(user)->download++; }
void OnEnd(HSYNC, DWORD, DWORD, void* user) { static_cast<Seen*>(user)->end++; }

// Where a server answer stops until the test opens the gate. Shared with the
// handler, which may outlive the test's own variables until the server stops.
struct Hold {
  testenv::Gate gate;
  std::atomic<int> holding{0};     // answers begun that the gate has not let go yet
  std::atomic<bool> taken{false};  // a stop in a body holds the first answer only
};

// An answer counted as held from its start until its gate opens.
class Holding {
 public:
  explicit Holding(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) { ++hold_->holding; }
  ~Holding() { Let(); }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
  // False when the server stops first, or the wait bound passes (a fault
  // that would otherwise hang the test then ends the answer).
  bool Wait(testhttp::Connection& c) {
    testenv::WaitUntil([&] { return hold_->gate.IsOpen() || c.Stopping(); });
    Let();
    return hold_->gate.IsOpen() && !c.Stopping();
  }

 private:
  void Let() {
    if (!let_) --hold_->holding;
    let_ = true;
  }
  std::shared_ptr<Hold> hold_;
  bool let_ = false;
};

// A byte of a body before which the first answer waits for the gate.
struct Stop {
  size_t at;
  std::shared_ptr<Hold> hold;
};

// Sends `body` from byte `from`, waiting at the stops (in order) it takes.
bool SendWithStops(testhttp::Connection& c, std::string_view body, size_t from, const std::vector<Stop>& stops) {
  std::vector<std::pair<size_t, std::unique_ptr<Holding>>> mine;
  for (const Stop& stop : stops)
    if (stop.at > from && stop.at < body.size() && !stop.hold->taken.exchange(true))
      mine.emplace_back(stop.at, std::make_unique<Holding>(stop.hold));
  for (auto& [at, holding] : mine) {
    if (!c.Send(body.substr(from, at - from)) || !holding->Wait(c)) return false;
    from = at;
  }
  return from >= body.size() || c.Send(body.substr(from));
}

// The body, the first answer waiting at the stops; with `ranges`,
// "Range: bytes=N-" is honoured.
testhttp::Handler HeldBody(std::string body, bool ranges, std::vector<Stop> stops) {
  return [body = std::move(body), ranges, stops](const testhttp::Request& req, testhttp::Connection& c) {
    size_t start = 0;
    const std::string range = req.Header("Range");
    if (ranges && range.rfind("bytes=", 0) == 0) start = std::stoul(range.substr(6));
    std::vector<std::string> head = {"Content-Type: audio/mpeg",
                                     "Content-Length: " + std::to_string(body.size() - start), "Connection: close"};
    if (ranges) head.push_back("Accept-Ranges: bytes");
    if (start > 0)
      head.push_back("Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                     std::to_string(body.size()));
    if (c.SendHead(start > 0 ? 206 : 200, head)) SendWithStops(c, body, start, stops);
  };
}

// Headers announcing `announced` bytes and `first`, then nothing until the
// gate opens: a server gone quiet for as long as the test wants (every answer).
testhttp::Handler QuietAfter(std::string first, size_t announced, std::shared_ptr<Hold> hold) {
  return [first = std::move(first), announced, hold](const testhttp::Request&, testhttp::Connection& c) {
    Holding held(hold);
    if (c.SendHead(200, {"Content-Type: application/octet-stream", "Content-Length: " + std::to_string(announced),
                         "Connection: close"}) &&
        (first.empty() || c.Send(first)))
      held.Wait(c);
  };
}

// An ICY stream as testhttp::IcyStream sends it, the first answer waiting at the stops.
testhttp::Handler HeldIcy(testhttp::IcyStreamOptions o, std::vector<Stop> stops) {
  return [o = std::move(o), stops](const testhttp::Request& req, testhttp::Connection& c) {
    const bool withMeta = req.Header("Icy-MetaData") == "1" && o.metaint > 0;
    if (!c.Send(testhttp::IcyStreamHead(o, withMeta))) return;
    const std::string body = withMeta ? testhttp::BuildIcyBody(o.audio, o.metaint, o.metaTexts) : o.audio;
    SendWithStops(c, body, 0, stops);
  };
}

// Byte offset of metadata block k in an ICY body (each earlier block empty).
size_t IcyBlockOffset(uint32_t metaint, size_t k) { return k * (metaint + 1) + metaint; }

bool WaitFor(const std::atomic<int>& counter, int atLeast) {
  return WaitUntil([&] { return counter.load() >= atLeast; });
}

class NetStream : public ::testing::Test {
 protected:
  void SetUp() override {
    audiotest::EnsureInit();
    // Servers here go quiet only when a test holds them on purpose.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 60000);
    // Whether an item is kept must not hang on this machine's free disk space.
    audiolib::SetNetDiskRoomForTesting(1ull << 30);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    audiolib::SetNetDiskRoomForTesting(0);
    audiolib::SetNetMemoryLimitForTesting(0);
    audiolib::SetNetSeekAheadForTesting(0);
    audiolib::SetNetOpenDeadlineForTesting(0);
    net::SetTestCaFile("");
  }
  testhttp::HttpServer server_;
};

TEST_F(NetStream, IcyRadioGivesTitlesHeadersAndCleanAudio) {
  const Media& media = Tone4();
  testhttp::IcyStreamOptions opt;
  opt.metaint = 4096;
  opt.audio = media.mp3;
  // The titles come once the stream is open, each after the one before has
  // been announced (the server holds them until then); the last one
  // repeats, as some servers do.
  opt.metaTexts = {"", "", "", "", "", "", "", "StreamTitle='A - One';", "", "StreamTitle='B - Two';",
                   "StreamTitle='B - Two';"};
  std::vector<Stop> titles;
  for (size_t block : {7, 9, 10}) titles.push_back({IcyBlockOffset(opt.metaint, block), std::make_shared<Hold>()});
  server_.Handle("/radio", HeldIcy(opt, titles));

  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/radio").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnMeta, &seen), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &seen), 0u);
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), static_cast<QWORD>(-1));
  EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].Header("Icy-MetaData"), "1");

  const std::vector<std::string> icy = HeaderList(BASS_ChannelGetTags(h, BASS_TAG_ICY));
  ASSERT_FALSE(icy.empty());
  EXPECT_EQ(icy[0], "ICY 200 OK");
  EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-name: Test Radio"), icy.end());
  EXPECT_NE(std::find(icy.begin(), icy.end(), "icy-br: 128"), icy.end());
  EXPECT_EQ(HeaderList(BASS_ChannelGetTags(h, BASS_TAG_HTTP)), icy);

  for (int i = 0; i < 3; ++i) {
    titles[i].hold->gate.Open();
    ASSERT_TRUE(WaitFor(seen.meta, i + 1));
  }
  const std::vector<float> pcm = DecodeToEnd(h);
  ASSERT_TRUE(WaitFor(seen.end, 1));
  {
    std::lock_guard<std::mutex> lock(seen.mu);
    EXPECT_EQ(seen.metas, (std::vector<std::string>{"StreamTitle='A - One';", "StreamTitle='B - Two';",
                                                    "StreamTitle='B - Two';"}));
  }
  EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='B - Two';");

  // A metadata byte left in the audio breaks an MP3 frame: the decoding
  // would lose frames or differ from the file's.
  const long long frames = static_cast<long long>(pcm.size() / 2);
  EXPECT_NEAR(frames, media.frameCount, 1152);
  float worst = 0;
  for (size_t i = 0; i < std::min(pcm.size(), media.frames.size()); ++i)
    worst = std::max(worst, std::fabs(pcm[i] - media.frames[i]));
  EXPECT_LT(worst, 1e-4f);
  EXPECT_EQ(seen.end.load(), 1);
  EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(NetStream, ItemOfKnownLengthSeeksWhileAndAfterDownloading) {
  const Media media = MakeMp3(10, "-metadata title=Episode -id3v2_version 3 -write_id3v1 1");
  // Small enough that the item goes on in a temporary file.
  audiolib::SetNetMemoryLimitForTesting(48 * 1024);
  // Held past the memory limit, well before 7 s of the 10: the seek below
  // waits for bytes that have not come.
  auto hold = std::make_shared<Hold>();
  server_.Handle("/episode.mp3", HeldBody(media.mp3, false, {{64 * 1024, hold}}));

  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/episode.mp3").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, OnDownload, &seen), 0u);
  const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
  ASSERT_NE(length, static_cast<QWORD>(-1));
  EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, length), 10.0, 0.1);
  // The tag at the start is there at once; the record at the end once all is.
  const char* id3v2 = BASS_ChannelGetTags(h, BASS_TAG_ID3V2);
  ASSERT_NE(id3v2, nullptr);
  EXPECT_EQ(std::string(id3v2, 3), "ID3");

  auto remainingAfterSeek = [&](double seconds) {
    EXPECT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, seconds), BASS_POS_BYTE)) << seconds;
    return static_cast<double>(DecodeToEnd(h).size() / 2) / 44100.0;
  };
  // Far ahead of what has arrived: the seek waits for those bytes, which
  // come once it sleeps.
  EXPECT_EQ(seen.download.load(), 0);
  const pid_t self = gettid();
  std::thread opener([&] {
    WaitUntil([&] { return testenv::ThreadSleeps(self); });
    hold->gate.Open();
  });
  EXPECT_NEAR(remainingAfterSeek(7.0), media.frameCount / 44100.0 - 7.0, 0.05);
  opener.join();
  ASSERT_TRUE(WaitFor(seen.download, 1));
  EXPECT_NEAR(remainingAfterSeek(3.0), media.frameCount / 44100.0 - 3.0, 0.05);

  // Back at the start the audio is the file's, byte for byte of the decoding.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
  std::vector<float> head(44100 * 2);
  ASSERT_EQ(BASS_ChannelGetData(h, head.data(), static_cast<DWORD>(head.size() * 4) | BASS_DATA_FLOAT),
            head.size() * 4);
  float worst = 0;
  for (size_t i = 0; i < head.size(); ++i) worst = std::max(worst, std::fabs(head[i] - media.frames[i]));
  EXPECT_LT(worst, 1e-4f);

  const char* id3v1 = BASS_ChannelGetTags(h, BASS_TAG_ID3);
  ASSERT_NE(id3v1, nullptr);
  EXPECT_EQ(std::string(id3v1 + 3, 7), "Episode");

  // One notification only; a sync set after the end hears of it at once.
  // Notifications run in order: a second one for the first sync would have
  // run before the late one.
  Seen late;
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, OnDownload, &late), 0u);
  EXPECT_TRUE(WaitFor(late.download, 1));
  EXPECT_EQ(seen.download.load(), 1);
  EXPECT_EQ(server_.RequestCount("/episode.mp3"), 1);
  BASS_StreamFree(h);
}

TEST_F(NetStream, AFarSeekAsksTheServerAgainFromThere) {
  const Media media = MakeMp3(10);
  audiolib::SetNetSeekAheadForTesting(16 * 1024);
  // The first answer stops at 4 s: 8 s is beyond it by far more than the 16 KiB.
  auto hold = std::make_shared<Hold>();
  server_.Handle("/episode.mp3", HeldBody(media.mp3, true, {{64 * 1024, hold}}));
  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/episode.mp3").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, OnDownload, &seen), 0u);
  auto remainingAfterSeek = [&](double seconds) {
    EXPECT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, seconds), BASS_POS_BYTE)) << seconds;
    return static_cast<double>(DecodeToEnd(h).size() / 2) / 44100.0;
  };
  const double total = media.frameCount / 44100.0;
  EXPECT_NEAR(remainingAfterSeek(8.0), total - 8.0, 0.05);  // ahead
  EXPECT_NEAR(remainingAfterSeek(1.0), total - 1.0, 0.05);  // behind what the second answer kept
  std::vector<testhttp::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header("Range"), "");
  EXPECT_NE(requests[1].Header("Range"), "");
  EXPECT_NE(requests[2].Header("Range"), "");
  // Only a body from the first byte to the last is the whole item.
  EXPECT_EQ(seen.download.load(), 0);
  EXPECT_NEAR(remainingAfterSeek(0.0), total, 0.05);
  EXPECT_TRUE(WaitFor(seen.download, 1));
  audiolib::SetNetSeekAheadForTesting(0);
  BASS_StreamFree(h);
}

// The first answer from the start, held at `firstStop`; every range answer
// waits for `ranges` before its head.
testhttp::Handler LateRanges(std::string body, size_t firstStop, std::shared_ptr<Hold> first,
                             std::shared_ptr<Hold> ranges) {
  auto whole = HeldBody(body, true, {{firstStop, first}});
  return [whole, ranges](const testhttp::Request& req, testhttp::Connection& c) {
    if (!req.Header("Range").empty()) {
      Holding held(ranges);
      if (!held.Wait(c)) return;
    }
    whole(req, c);
  };
}

TEST_F(NetStream, AFarSeekReturnsAtOnceAndStallsUntilTheServerAnswers) {
  const Media media = MakeMp3(10);
  audiolib::SetNetSeekAheadForTesting(16 * 1024);
  auto first = std::make_shared<Hold>();
  auto ranges = std::make_shared<Hold>();
  server_.Handle("/episode.mp3", LateRanges(media.mp3, 64 * 1024, first, ranges));
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/episode.mp3").c_str(), 0, BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT,
                                         nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  ASSERT_TRUE(WaitUntil([&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) > 0; }));

  // Both seeks return while the server holds the range answer: neither
  // waited for it (with the output's lock held, the mixer would have too).
  ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 8.0), BASS_POS_BYTE));
  ASSERT_TRUE(WaitUntil([&] { return ranges->holding.load() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
  // The second replaces the first, which is still on its way.
  ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 6.0), BASS_POS_BYTE));
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
  EXPECT_EQ(ranges->holding.load(), 1);

  ranges->gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_PLAYING; }));
  const double at = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE));
  EXPECT_GE(at, 6.0);
  EXPECT_LT(at, 7.5);
  // What plays is the audio from 6 s on, and it plays to the end.
  ASSERT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
  for (const testhttp::Request& r : server_.Requests()) EXPECT_EQ(r.path, "/episode.mp3");
  EXPECT_GE(server_.RequestCount("/episode.mp3"), 2);
  first->gate.Open();
  EXPECT_TRUE(BASS_StreamFree(h));
}

TEST_F(NetStream, MisbehavingServersFailAtOnceOrWithinTheOpenDeadline) {
  // The client's own time-outs stay long (SetUp): only the open's deadline
  // can end the trickles and the answer that comes late.
  audiolib::SetNetOpenDeadlineForTesting(1500);
  testhttp::MisbehavingServer bad(Tone4().mp3);
  ASSERT_TRUE(bad.Start());
  for (const testhttp::Misbehaviour& c : testhttp::MisbehavingServer::Table()) {
    const HSTREAM h = BASS_StreamCreateURL(bad.Url(c.path).c_str(), 0, kUrlFlags, nullptr, nullptr);
    if (c.code == 0) {
      EXPECT_NE(h, 0u) << c.path << " " << BASS_ErrorGetCode();
      BASS_StreamFree(h);
    } else {
      EXPECT_EQ(h, 0u) << c.path;
      EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.path;
    }
    EXPECT_FALSE(bad.GaveUp()) << c.path;
  }
  // The client left every answer it gave up on; what is left is held on purpose.
  bad.Release();
  EXPECT_TRUE(WaitUntil([&] { return bad.Holding() == 0; }));
  audiolib::SetNetOpenDeadlineForTesting(0);
}

TEST_F(NetStream, FreeingTheLayerEndsOpensOnTheirWay) {
  // A server that holds its answer for as long as the test wants: the opens
  // (a stream and an HLS playlist) end when the layer is freed, not when the
  // server lets go, and no open starts after that.
  testhttp::MisbehavingServer bad(Tone4().mp3);
  ASSERT_TRUE(bad.Start());
  std::atomic<int> ended{0};
  std::vector<int> codes(2, BASS_OK);
  std::vector<std::thread> opens;
  for (const std::string path : {"/answers-late", "/answers-late.m3u8"}) {
    const std::string url = bad.Url(path);
    opens.emplace_back([&, url, i = opens.size()] {
      if (BASS_StreamCreateURL(url.c_str(), 0, kUrlFlags, nullptr, nullptr) == 0) codes[i] = BASS_ErrorGetCode();
      ++ended;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return bad.Holding() == 2; }));
  ASSERT_TRUE(BASS_Free());
  EXPECT_TRUE(WaitUntil([&] { return ended.load() == 2; }));
  for (std::thread& t : opens) t.join();
  EXPECT_EQ(bad.Holding(), 2);  // the server never let go
  EXPECT_EQ(codes[0], BASS_ERROR_INIT);
  EXPECT_NE(codes[1], BASS_OK);
  EXPECT_EQ(BASS_StreamCreateURL(bad.Url("/answers-late").c_str(), 0, kUrlFlags, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  audiotest::EnsureInit();
}

TEST_F(NetStream, RedirectToAnotherPortAndTls) {
  const Media& media = Tone4();
  testhttp::HttpServer other;
  ASSERT_TRUE(other.Start());
  other.Handle("/a.mp3", testhttp::RespondWithRanges(media.mp3, "audio/mpeg"));
  server_.Handle("/moved", testhttp::Redirect(302, other.Url("/a.mp3")));
  HSTREAM h = BASS_StreamCreateURL(server_.Url("/moved").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_NE(BASS_ChannelGetLength(h, BASS_POS_BYTE), static_cast<QWORD>(-1));
  EXPECT_NEAR(static_cast<long long>(DecodeToEnd(h).size() / 2), media.frameCount, 1152);
  BASS_StreamFree(h);

  // A self-signed certificate is refused until its CA is trusted.
  testhttp::TestCertificate cert;
  ASSERT_TRUE(testhttp::MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert));
  testhttp::HttpServer tls;
  ASSERT_TRUE(tls.StartTls(cert.certFile, cert.keyFile));
  tls.Handle("/a.mp3", testhttp::RespondWithRanges(media.mp3, "audio/mpeg"));
  EXPECT_EQ(BASS_StreamCreateURL(tls.Url("/a.mp3").c_str(), 0, kUrlFlags, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_SSL);
  net::SetTestCaFile(cert.certFile);
  h = BASS_StreamCreateURL(tls.Url("/a.mp3").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_GT(DecodeToEnd(h).size(), 0u);
  BASS_StreamFree(h);
}

TEST_F(NetStream, FailuresGiveTheirCodesWithinTheTimeOut) {
  server_.Handle("/passwd", testhttp::Redirect(302, "file:///etc/passwd"));
  auto quiet = std::make_shared<Hold>();
  server_.Handle("/stall", QuietAfter("", 100000, quiet));
  server_.Handle("/garbage", testhttp::Garbage("\x01\x02 this is not an HTTP answer\r\n\r\n"));
  server_.Handle("/text", testhttp::Respond(200, std::string(20000, 'x'), {"Content-Type: audio/mpeg"}));
  testhttp::HttpServer gone;
  ASSERT_TRUE(gone.Start());
  const std::string refused = gone.Url("/x");
  gone.Stop();

  struct Case {
    std::string url;
    int code;
  } cases[] = {
      {server_.Url("/missing"), BASS_ERROR_FILEOPEN},   // 404
      {server_.Url("/passwd"), BASS_ERROR_FILEOPEN},    // redirect to another scheme
      {refused, BASS_ERROR_FILEOPEN},                   // nobody listening
      {"ftp://127.0.0.1/x.mp3", BASS_ERROR_FILEOPEN},
      {server_.Url("/garbage"), BASS_ERROR_FILEFORM},   // not HTTP
      {server_.Url("/text"), BASS_ERROR_FILEFORM},      // HTTP, but not audio
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BASS_AAC_StreamCreateURL(c.url.c_str(), 0, kUrlFlags, nullptr, nullptr), 0u) << c.url;
    EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.url;
  }
  // A server that goes quiet: the time-out ends the wait while the server
  // still holds its answer.
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 800);
  EXPECT_EQ(BASS_AAC_StreamCreateURL(server_.Url("/stall").c_str(), 0, kUrlFlags, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
  // The player's retries of a URL that just timed out get the same answer
  // without asking (and waiting) again; a quick failure is asked again.
  EXPECT_EQ(BASS_StreamCreateURL(server_.Url("/stall").c_str(), 0, kUrlFlags | BASS_STREAM_BLOCK, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
  EXPECT_EQ(quiet->holding.load(), 1);
  EXPECT_EQ(server_.RequestCount("/stall"), 1);
  EXPECT_EQ(BASS_StreamCreateURL(server_.Url("/text").c_str(), 0, kUrlFlags, nullptr, nullptr), 0u);
  EXPECT_EQ(server_.RequestCount("/text"), 2);
}

TEST_F(NetStream, ServerClosingMidStreamEndsTheStream) {
  const Media& media = Tone4();
  server_.Handle("/cut", testhttp::CloseMidBody(media.mp3.substr(0, media.mp3.size() / 2), media.mp3.size()));
  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/cut").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &seen), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD, 0, OnDownload, &seen), 0u);
  const long long frames = static_cast<long long>(DecodeToEnd(h).size() / 2);
  EXPECT_NEAR(frames, media.frameCount / 2, 44100 / 4);
  EXPECT_TRUE(WaitFor(seen.end, 1));
  EXPECT_EQ(seen.download.load(), 0);  // never whole
  BASS_StreamFree(h);
}

TEST_F(NetStream, AQuietServerStallsTheStreamWithoutHoldingAnyone) {
  const Media& media = Tone4();
  // A second of audio, then the server goes quiet until the test lets it go:
  // whatever returns while it holds has not waited for it.
  auto quiet = std::make_shared<Hold>();
  server_.Handle("/hang", QuietAfter(media.mp3.substr(0, 16384), media.mp3.size(), quiet));

  // Decoding: a reader on another thread, then the stream freed under it.
  HSTREAM h = BASS_StreamCreateURL(server_.Url("/hang").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  std::atomic<int> polls{0};
  std::thread decoder([h, &polls] { DecodeToEnd(h, &polls); });
  ASSERT_TRUE(WaitUntil([&] { return polls.load() > 0; }));
  EXPECT_TRUE(BASS_StreamFree(h));
  decoder.join();
  EXPECT_EQ(quiet->holding.load(), 1);

  // Playing: once the second of audio is used up the channel stalls, and the
  // transport still answers while the server holds.
  h = BASS_StreamCreateURL(server_.Url("/hang").c_str(), 0, BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  EXPECT_TRUE(WaitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STALLED; }));
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_TRUE(BASS_ChannelPause(h));
  EXPECT_TRUE(BASS_StreamFree(h));
  EXPECT_EQ(quiet->holding.load(), 2);
  quiet->gate.Open();
}

TEST_F(NetStream, RadioPlaysOnTheNoSoundDevice) {
  const Media media = MakeMp3(2);
  testhttp::IcyStreamOptions opt;
  opt.metaint = 2048;
  opt.audio = media.mp3;
  opt.metaTexts.assign(10, "");
  opt.metaTexts.push_back("StreamTitle='Live';");
  opt.icyStatusLine = false;
  // The title waits until the stream is open and heard of.
  auto hold = std::make_shared<Hold>();
  server_.Handle("/live", HeldIcy(opt, {{IcyBlockOffset(opt.metaint, 10), hold}}));
  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/live").c_str(), 0, BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT,
                                         nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnMeta, &seen), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &seen), 0u);
  // An Icecast-style answer: the headers are in the HTTP list, which the player reads second.
  EXPECT_EQ(HeaderList(BASS_ChannelGetTags(h, BASS_TAG_HTTP)).front(), "HTTP/1.0 200 OK");
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  hold->gate.Open();
  EXPECT_TRUE(WaitFor(seen.meta, 1));
  EXPECT_TRUE(WaitFor(seen.end, 1));
  EXPECT_STREQ(BASS_ChannelGetTags(h, BASS_TAG_META), "StreamTitle='Live';");
  BASS_StreamFree(h);
}

}  // namespace

namespace {

TEST_F(NetStream, HlsPlaylistPlaysThroughItsSegmentsOnlyOverHttp) {
  audiotest::EnsureInit();
  const std::string dir = testenv::MakeTempDir("hls");
  ASSERT_TRUE(audiotest::Ffmpeg("-f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=3' -ac 2 -c:a aac -b:a 64k "
                                "-f hls -hls_time 1 -hls_playlist_type vod -hls_segment_filename '" +
                                    dir + "/seg%d.ts'",
                                dir + "/list.m3u8"));
  const std::string playlist = testenv::ReadFile(dir + "/list.m3u8");
  server_.Handle("/hls/list.m3u8", testhttp::Respond(200, playlist, {"Content-Type: application/vnd.apple.mpegurl"}));
  for (int i = 0; i < 6; ++i) {
    const std::string name = "seg" + std::to_string(i) + ".ts";
    if (testenv::Exists(dir + "/" + name))
      server_.Handle("/hls/" + name, testhttp::Respond(200, testenv::ReadFile(dir + "/" + name), {"Content-Type: video/mp2t"}));
  }
  // A playlist pointing at a local file must not read it.
  server_.Handle("/bad/list.m3u8",
                 testhttp::Respond(200, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n",
                                   {"Content-Type: application/vnd.apple.mpegurl"}));

  ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "TestAgent/1"));
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/hls/list.m3u8").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  const double seconds = static_cast<double>(DecodeToEnd(h).size() / 2) / 44100.0;
  EXPECT_NEAR(seconds, 3.0, 0.1);
  BASS_StreamFree(h);
  for (const testhttp::Request& r : server_.Requests()) EXPECT_EQ(r.Header("User-Agent"), "TestAgent/1") << r.path;
  EXPECT_GE(server_.RequestCount("/hls/seg2.ts"), 1);
  BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, nullptr);

  const HSTREAM bad = BASS_StreamCreateURL(server_.Url("/bad/list.m3u8").c_str(), 0, kUrlFlags, nullptr, nullptr);
  if (bad) {
    EXPECT_TRUE(DecodeToEnd(bad).empty());
    BASS_StreamFree(bad);
  } else {
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
  }
}


// A server announcing a length far beyond what may be kept: the item plays
// as a live stream (no length, no far seek) instead of filling the disk.
TEST_F(NetStream, HugeAnnouncedLengthPlaysAsALiveStream) {
  const Media& media = Tone4();
  server_.Handle("/huge", testhttp::CloseMidBody(media.mp3, size_t{1} << 40));
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/huge").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), static_cast<QWORD>(-1));
  EXPECT_FALSE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 3.0), BASS_POS_BYTE));
  EXPECT_NEAR(static_cast<long long>(DecodeToEnd(h).size() / 2), media.frameCount, 1152);
  BASS_StreamFree(h);

  // Under a keep limit of its own, a truthful length is kept only when it fits.
  audiolib::SetNetKeepLimitForTesting(media.mp3.size() - 1);
  audiolib::SetNetMemoryLimitForTesting(16 * 1024);
  server_.Handle("/whole", testhttp::RespondWithRanges(media.mp3, "audio/mpeg"));
  const HSTREAM over = BASS_StreamCreateURL(server_.Url("/whole").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(over, 0u) << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelGetLength(over, BASS_POS_BYTE), static_cast<QWORD>(-1));
  BASS_StreamFree(over);
  audiolib::SetNetKeepLimitForTesting(media.mp3.size());
  const HSTREAM fits = BASS_StreamCreateURL(server_.Url("/whole").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(fits, 0u) << BASS_ErrorGetCode();
  EXPECT_NE(BASS_ChannelGetLength(fits, BASS_POS_BYTE), static_cast<QWORD>(-1));
  BASS_StreamFree(fits);
  audiolib::SetNetKeepLimitForTesting(0);
}

// Hostile HLS servers: a playlist that never ends, a master naming itself,
// a playlist of too many entries. Each open fails within a bounded number
// of requests and bytes, and nothing is played.
TEST_F(NetStream, HostileHlsPlaylistsAreRefusedWithinBounds) {
  const std::string type = "Content-Type: application/vnd.apple.mpegurl";
  auto endless_sent = std::make_shared<std::atomic<size_t>>(0);
  server_.Handle("/endless.m3u8", [endless_sent, type](const testhttp::Request&, testhttp::Connection& c) {
    if (!c.SendHead(200, {type, "Transfer-Encoding: chunked", "Connection: close"})) return;
    if (!c.SendChunk("#EXTM3U\n#EXT-X-TARGETDURATION:1\n")) return;
    std::string piece;
    for (int i = 0; i < 2000; ++i) piece += "#EXTINF:1.0,\nseg.ts\n";
    while (c.SendChunk(piece)) *endless_sent += piece.size();
  });
  server_.Handle("/self.m3u8", testhttp::Respond(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nself.m3u8\n", {type}));
  std::string many = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 30000; ++i) many += "#EXTINF:1,\ns.ts\n";
  many += "#EXT-X-ENDLIST\n";
  server_.Handle("/many.m3u8", testhttp::Respond(200, many, {type}));
  server_.Handle("/s.ts", testhttp::Respond(404, ""));
  server_.Handle("/seg.ts", testhttp::Respond(404, ""));

  for (const char* path : {"/endless.m3u8", "/self.m3u8", "/many.m3u8"}) {
    SCOPED_TRACE(path);
    const size_t before = server_.Requests().size();
    const HSTREAM h = BASS_StreamCreateURL(server_.Url(path).c_str(), 0, kUrlFlags, nullptr, nullptr);
    EXPECT_EQ(h, 0u);
    if (h) BASS_StreamFree(h);
    EXPECT_LE(server_.Requests().size() - before, 4u);
  }
  // The endless body was read only to the playlist bound (plus what the
  // sockets hold), never kept on.
  EXPECT_LT(endless_sent->load(), size_t{16} << 20);

  // A live playlist that asks to be reloaded at once, each time with a new
  // segment that is gone: the open gives up after a bounded number of
  // requests instead of reloading as fast as the server answers.
  auto storm_seq = std::make_shared<std::atomic<int>>(0);
  server_.Handle("/storm.m3u8", [storm_seq, type](const testhttp::Request& req, testhttp::Connection& c) {
    const int n = (*storm_seq)++;
    testhttp::Respond(200, "#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(n) +
                               "\n#EXTINF:0.0,\ngone" + std::to_string(n) + ".ts\n",
                      {type})(req, c);
  });
  const size_t before = server_.Requests().size();
  const HSTREAM storm = BASS_StreamCreateURL(server_.Url("/storm.m3u8").c_str(), 0, kUrlFlags, nullptr, nullptr);
  EXPECT_EQ(storm, 0u);
  if (storm) BASS_StreamFree(storm);
  EXPECT_LE(server_.Requests().size() - before, 25u);
}

}  // namespace
