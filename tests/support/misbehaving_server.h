// One loopback server that misbehaves in each of the ways a hostile or broken
// stream server does, as a table of paths: headers sent slowly or without
// end, a body trickled a few bytes at a time, a header line of a megabyte, a
// gzip body, a redirect loop, lying metadata intervals (16 MiB and -1), and
// byte ranges answered late. Every answer that keeps its client waiting is
// counted while it does, so a test can show that what it checked returned
// while the server still held; held answers go on until the client leaves,
// Release() lets them go, or the wait bound passes (a fault, noted).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace testhttp {

struct Misbehaviour {
  std::string path;
  // The open fails at once, from what the server sent, whatever the time.
  bool failsAtOnce = false;
  // The audio layer's error when the open's deadline or the answer ends it
  // (0: the item opens and plays).
  int code = 0;
  // The error once Release() ended an answer the open was still waiting for.
  int releasedCode = 0;
};

class MisbehavingServer {
 public:
  // mp3: a real MP3 item, the body of the answers that start like a stream.
  explicit MisbehavingServer(std::string mp3);
  ~MisbehavingServer();  // releases what is held, then stops
  MisbehavingServer(const MisbehavingServer&) = delete;
  MisbehavingServer& operator=(const MisbehavingServer&) = delete;

  bool Start();
  std::string Url(std::string_view path) const { return server_.Url(path); }
  int RequestCount(const std::string& path) const { return server_.RequestCount(path); }

  // Every misbehaviour. "/ranges-late" opens and plays; only a request for a
  // range past the start is held.
  static const std::vector<Misbehaviour>& Table();

  // Answers keeping a client waiting right now (trickling or held).
  int Holding() const;
  // True once an answer outlived the wait bound: its client never left.
  bool GaveUp() const;
  // Held answers end, and later ones do not hold, until Hold(): a trickle
  // closes its connection, a held body is sent.
  void Release();
  // Answers hold their clients again (as they do from the start).
  void Hold();

  struct State;

 private:
  HttpServer server_;
  std::shared_ptr<State> state_;
};

}  // namespace testhttp
