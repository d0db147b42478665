// Network streams of the audio library against servers on 127.0.0.1: ICY
// radio with title changes, items of known length that seek while and after
// they download, redirects, TLS, and the ways a server can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audiolib/bass.h"
#include "platform/audiolib/source_net.h"
#include "platform/net/http.h"
#include "tests/platform/audiolib/audio_fixtures.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;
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

// Decodes to the end (or until `deadline` passes); interleaved stereo.
std::vector<float> DecodeToEnd(HSTREAM h, int seconds = 15) {
  std::vector<float> out;
  std::vector<float> buf(8192);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    const DWORD got = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT);
    if (got == static_cast<DWORD>(-1)) break;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // waiting for the network
    out.insert(out.end(), buf.begin(), buf.begin() + got / 4);
  }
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

// The body in pieces of 8 KiB every 30 ms, so that a test can act while the
// download runs; with `ranges`, "Range: bytes=N-" is honoured.
testhttp::Handler PacedBody(std::string body, bool ranges) {
  return [body = std::move(body), ranges](const testhttp::Request& req, testhttp::Connection& c) {
    size_t start = 0;
    const std::string range = req.Header("Range");
    if (ranges && range.rfind("bytes=", 0) == 0) start = std::stoul(range.substr(6));
    std::vector<std::string> head = {"Content-Type: audio/mpeg",
                                     "Content-Length: " + std::to_string(body.size() - start), "Connection: close"};
    if (ranges) head.push_back("Accept-Ranges: bytes");
    if (start > 0)
      head.push_back("Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                     std::to_string(body.size()));
    if (!c.SendHead(start > 0 ? 206 : 200, head)) return;
    for (size_t at = start; at < body.size(); at += 8192) {
      if (!c.Send(std::string_view(body).substr(at, 8192)) || !c.Wait(30)) return;
    }
  };
}

bool WaitFor(const std::atomic<int>& counter, int atLeast, int ms = 5000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (counter.load() < atLeast && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return counter.load() >= atLeast;
}

class NetStream : public ::testing::Test {
 protected:
  void SetUp() override {
    audiotest::EnsureInit();
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 5000);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    audiolib::SetNetMemoryLimitForTesting(0);
    audiolib::SetNetSeekAheadForTesting(0);
    net::SetTestCaFile("");
  }
  testhttp::HttpServer server_;
};

TEST_F(NetStream, IcyRadioGivesTitlesHeadersAndCleanAudio) {
  const Media& media = Tone4();
  testhttp::IcyStreamOptions opt;
  opt.metaint = 4096;
  opt.audio = media.mp3;
  // The titles come late enough to be seen after the stream is open; the
  // last one repeats, as some servers do.
  opt.metaTexts = {"", "", "", "", "", "", "", "StreamTitle='A - One';", "", "StreamTitle='B - Two';",
                   "StreamTitle='B - Two';"};
  opt.pieceBytes = 4096;
  opt.pauseMs = 60;
  server_.Handle("/radio", testhttp::IcyStream(opt));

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

  const std::vector<float> pcm = DecodeToEnd(h);
  ASSERT_TRUE(WaitFor(seen.end, 1));
  ASSERT_TRUE(WaitFor(seen.meta, 3));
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
  server_.Handle("/episode.mp3", PacedBody(media.mp3, false));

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
  // Far ahead of what has arrived: the seek waits for those bytes.
  EXPECT_LT(seen.download.load(), 1);
  EXPECT_NEAR(remainingAfterSeek(7.0), media.frameCount / 44100.0 - 7.0, 0.05);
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
  Seen late;
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_DOWNLOAD | BASS_SYNC_ONETIME, 0, OnDownload, &late), 0u);
  EXPECT_TRUE(WaitFor(late.download, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen.download.load(), 1);
  EXPECT_EQ(server_.RequestCount("/episode.mp3"), 1);
  BASS_StreamFree(h);
}

TEST_F(NetStream, AFarSeekAsksTheServerAgainFromThere) {
  const Media media = MakeMp3(10);
  audiolib::SetNetSeekAheadForTesting(16 * 1024);
  server_.Handle("/episode.mp3", PacedBody(media.mp3, true));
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
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 800);
  server_.Handle("/passwd", testhttp::Redirect(302, "file:///etc/passwd"));
  server_.Handle("/stall", testhttp::StallAfterHeaders(20000, "", 100000));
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
      {server_.Url("/stall"), BASS_ERROR_TIMEOUT},
      {server_.Url("/garbage"), BASS_ERROR_FILEFORM},   // not HTTP
      {server_.Url("/text"), BASS_ERROR_FILEFORM},      // HTTP, but not audio
  };
  for (const Case& c : cases) {
    const auto start = Clock::now();
    EXPECT_EQ(BASS_AAC_StreamCreateURL(c.url.c_str(), 0, kUrlFlags, nullptr, nullptr), 0u) << c.url;
    EXPECT_EQ(BASS_ErrorGetCode(), c.code) << c.url;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << c.url;
  }
  // The player's retries of a URL that just timed out get the same answer
  // without a second wait; a quick failure is asked again.
  const auto start = Clock::now();
  EXPECT_EQ(BASS_StreamCreateURL(server_.Url("/stall").c_str(), 0, kUrlFlags | BASS_STREAM_BLOCK, nullptr, nullptr), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_TIMEOUT);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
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
  BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 20000);
  const Media& media = Tone4();
  server_.Handle("/hang", testhttp::StallAfterHeaders(20000, media.mp3.substr(0, 16384), media.mp3.size()));

  // Decoding: a reader on another thread, then the stream freed under it.
  HSTREAM h = BASS_StreamCreateURL(server_.Url("/hang").c_str(), 0, kUrlFlags, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  std::thread decoder([h] { DecodeToEnd(h, 30); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = Clock::now();
  EXPECT_TRUE(BASS_StreamFree(h));
  decoder.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));

  // Playing: once the second of audio is used up the channel stalls, and the
  // transport still answers at once.
  h = BASS_StreamCreateURL(server_.Url("/hang").c_str(), 0, BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT, nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (BASS_ChannelIsActive(h) != BASS_ACTIVE_STALLED && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(BASS_ChannelIsActive(h), static_cast<DWORD>(BASS_ACTIVE_STALLED));
  start = Clock::now();
  EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
  EXPECT_TRUE(BASS_ChannelPause(h));
  EXPECT_TRUE(BASS_StreamFree(h));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_F(NetStream, RadioPlaysOnTheNoSoundDevice) {
  const Media media = MakeMp3(2);
  testhttp::IcyStreamOptions opt;
  opt.metaint = 2048;
  opt.audio = media.mp3;
  opt.metaTexts.assign(10, "");
  opt.metaTexts.push_back("StreamTitle='Live';");
  opt.icyStatusLine = false;
  opt.pieceBytes = 2048;
  opt.pauseMs = 60;
  server_.Handle("/live", testhttp::IcyStream(opt));
  Seen seen;
  const HSTREAM h = BASS_StreamCreateURL(server_.Url("/live").c_str(), 0, BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT,
                                         nullptr, nullptr);
  ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_META, 0, OnMeta, &seen), 0u);
  ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, OnEnd, &seen), 0u);
  // An Icecast-style answer: the headers are in the HTTP list, which the player reads second.
  EXPECT_EQ(HeaderList(BASS_ChannelGetTags(h, BASS_TAG_HTTP)).front(), "HTTP/1.0 200 OK");
  ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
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
    EXPECT_TRUE(DecodeToEnd(bad, 5).empty());
    BASS_StreamFree(bad);
  } else {
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
  }
}

}  // namespace
