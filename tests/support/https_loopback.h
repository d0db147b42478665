// A TLS server on 127.0.0.1 that every https:// host on port 443 reaches
// through the HTTP client's test seam, with a certificate for the names the
// test gives and a test CA trusted process-wide for the server's lifetime.
// Use names ending in ".invalid": were the routing ever lost, a request
// fails to resolve instead of going out. Test code only.
//
// Needs `LIBS ssl crypto` in the test's tb_test.
#pragma once

#include <string>
#include <vector>

#include "platform/net/http.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"

namespace testhttp {

class LoopbackHttps {
 public:
  LoopbackHttps() = default;
  ~LoopbackHttps() {
    net::SetTestConnectTo({});
    net::SetTestCaFile("");
    server.Stop();
  }
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  bool Start(const std::vector<std::string>& dnsNames) {
    TestCertificate cert;
    if (!MakeSelfSignedCertificate(testenv::MakeTempDir("tls"), &cert, dnsNames)) return false;
    if (!server.StartTls(cert.certFile, cert.keyFile)) return false;
    net::SetTestCaFile(cert.certFile);
    net::SetTestConnectTo({":443:127.0.0.1:" + std::to_string(server.Port())});
    return true;
  }

  HttpServer server;
};

}  // namespace testhttp
