// Whether the speech service answers, asked with a bound before the client
// library is let near it: libspeechd waits for every reply without one, so a
// service that accepts and never answers would hold its caller for good.
#pragma once

#include <string>

namespace speech {

enum class ServiceState {
  Answers,  // it replied to a harmless command
  Absent,   // nothing listens there (no socket, connection refused)
  Silent,   // it took the connection and did not answer within the bound
  Unasked,  // a host name: its lookup has no bound, the library is left to try
};

struct ServiceProbe {
  ServiceState state = ServiceState::Absent;
  std::string why;  // for the log: what failed
};

// Connects to the SSIP unix socket at `path`, says QUIT (the service answers
// and closes: nothing else happens) and waits for the reply at most boundMs.
ServiceProbe ProbeUnixSocket(const std::string& path, int boundMs);
// The same over TCP for a numeric address or "localhost"; any other host is
// Unasked.
ServiceProbe ProbeTcp(const std::string& host, int port, int boundMs);

}  // namespace speech
