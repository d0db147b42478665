#include "tests/support/misbehaving_server.h"

#include <cstdlib>

#include "platform/audiolib/bass.h"
#include "tests/support/wait.h"

namespace testhttp {

struct MisbehavingServer::State {
  std::atomic<int> holding{0};
  std::atomic<bool> gaveUp{false};
  std::atomic<bool> released{false};
};

namespace {

using State = MisbehavingServer::State;

// An answer counted as holding its client from its start to its end.
class Held {
 public:
  explicit Held(State& s) : s_(s) { ++s_.holding; }
  ~Held() { --s_.holding; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Released() const { return s_.released.load(); }
  // Waits for `done`; a wait that reaches the bound is a fault (noted).
  bool Until(const std::function<bool()>& done) {
    if (testenv::WaitUntil(done)) return true;
    s_.gaveUp.store(true);
    return false;
  }

 private:
  State& s_;
};

// `head`, then `unit` every `pauseMs` until the client goes or Release().
Handler Trickling(std::string head, std::string unit, int pauseMs, std::shared_ptr<State> s) {
  return [head = std::move(head), unit = std::move(unit), pauseMs, s](const Request&, Connection& c) {
    Held held(*s);
    if (!c.Send(head)) return;
    held.Until([&] { return held.Released() || !c.Send(unit) || !c.Wait(pauseMs); });
  };
}

// Nothing until Release(), then the whole item; then the answer waits for
// the client to close, so a stream left open keeps it holding.
Handler AnswersLate(std::string mp3, std::shared_ptr<State> s) {
  return [mp3 = std::move(mp3), s](const Request&, Connection& c) {
    Held held(*s);
    if (!held.Until([&] { return held.Released() || c.Stopping(); }) || c.Stopping()) return;
    if (!c.SendHead(200, {"Content-Type: audio/mpeg", "Content-Length: " + std::to_string(mp3.size()),
                          "Connection: close"}) ||
        !c.Send(mp3))
      return;
    c.WaitForPeerClose(static_cast<int>(testenv::kWaitBound.count()));
  };
}

// The item with byte ranges: the first answer sends its first part and the
// rest only after Release(); an answer for a range past the start waits for
// Release() before its head.
Handler RangesLate(std::string mp3, std::shared_ptr<State> s) {
  return [mp3 = std::move(mp3), s](const Request& req, Connection& c) {
    Held held(*s);
    const std::string range = req.Header("Range");
    const size_t start = range.rfind("bytes=", 0) == 0 ? std::strtoull(range.c_str() + 6, nullptr, 10) : 0;
    if (start >= mp3.size()) {
      c.SendHead(416, {"Content-Length: 0", "Connection: close"});
      return;
    }
    if (start > 0 && (!held.Until([&] { return held.Released() || c.Stopping(); }) || c.Stopping())) return;
    std::vector<std::string> head = {"Content-Type: audio/mpeg", "Accept-Ranges: bytes", "Connection: close",
                                     "Content-Length: " + std::to_string(mp3.size() - start)};
    if (start > 0)
      head.push_back("Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(mp3.size() - 1) + "/" +
                     std::to_string(mp3.size()));
    if (!c.SendHead(start > 0 ? 206 : 200, head)) return;
    const std::string_view body = std::string_view(mp3).substr(start);
    const size_t first = start > 0 ? body.size() : std::min<size_t>(body.size(), 24 * 1024);
    if (!c.Send(body.substr(0, first))) return;
    if (first < body.size()) {
      if (!held.Until([&] { return held.Released() || c.Stopping(); }) || c.Stopping()) return;
      c.Send(body.substr(first));
    }
  };
}

}  // namespace

MisbehavingServer::MisbehavingServer(std::string mp3) : state_(std::make_shared<State>()) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string audioHead = ok + "Content-Type: audio/mpeg\r\nConnection: close\r\n\r\n";
  server_.Handle("/slow-headers", Trickling(ok + "X-Slow: ", "a", 20, state_));
  server_.Handle("/endless-headers", Trickling(ok, "X-More: yes\r\n", 5, state_));
  server_.Handle("/trickled-body", Trickling(audioHead, std::string(8, '\0'), 20, state_));
  server_.Handle("/huge-header", Garbage(ok + "X-Huge: " + std::string(1 << 20, 'a') + "\r\n\r\n"));
  server_.Handle("/gzip", Respond(200, "\x1f\x8b\x08\x00" + std::string(20000, 'z'),
                                  {"Content-Type: audio/mpeg", "Content-Encoding: gzip"}));
  server_.Handle("/loop", Redirect(302, "/loop"));
  // Lying metadata intervals are refused on the head (handed on with the
  // first body byte) while the rest of the body still trickles.
  for (const char* metaint : {"16777216", "-1"}) {
    IcyStreamOptions o;
    o.headers = {"Content-Type: audio/mpeg", std::string("icy-metaint: ") + metaint};
    server_.Handle(std::string("/metaint") + metaint,
                   Trickling(IcyStreamHead(o, false) + mp3.substr(0, 4096), mp3.substr(4096, 1), 20, state_));
  }
  server_.Handle("/answers-late", AnswersLate(mp3, state_));
  server_.Handle("/answers-late.m3u8", AnswersLate(mp3, state_));  // FFmpeg's own reader
  server_.Handle("/ranges-late", RangesLate(std::move(mp3), state_));
}

MisbehavingServer::~MisbehavingServer() {
  Release();
  server_.Stop();
}

bool MisbehavingServer::Start() { return server_.Start(); }

void MisbehavingServer::Release() { state_->released.store(true); }
void MisbehavingServer::Hold() { state_->released.store(false); }
int MisbehavingServer::Holding() const { return state_->holding.load(); }
bool MisbehavingServer::GaveUp() const { return state_->gaveUp.load(); }

const std::vector<Misbehaviour>& MisbehavingServer::Table() {
  static const std::vector<Misbehaviour> table = {
      {"/slow-headers", false, BASS_ERROR_TIMEOUT, BASS_ERROR_FILEFORM},
      {"/endless-headers", false, BASS_ERROR_TIMEOUT, BASS_ERROR_FILEFORM},
      {"/trickled-body", false, BASS_ERROR_TIMEOUT, BASS_ERROR_FILEFORM},
      {"/huge-header", true, BASS_ERROR_UNKNOWN, BASS_ERROR_UNKNOWN},
      {"/gzip", true, BASS_ERROR_FILEFORM, BASS_ERROR_FILEFORM},
      {"/loop", true, BASS_ERROR_FILEOPEN, BASS_ERROR_FILEOPEN},
      {"/metaint16777216", true, BASS_ERROR_FILEFORM, BASS_ERROR_FILEFORM},
      {"/metaint-1", true, BASS_ERROR_FILEFORM, BASS_ERROR_FILEFORM},
      {"/answers-late", false, BASS_ERROR_TIMEOUT, 0},
      {"/ranges-late", true, 0, 0},
  };
  return table;
}

}  // namespace testhttp
