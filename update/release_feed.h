// The program's release feed: the newest release, its version and build
// commit, and the package of this machine with its published digest.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

// The outcome of one check (UTF-8).
struct UpdateInfo {
  bool available = false;    // a newer release or another build is offered
  std::string version;       // the newest release's version, without "v"
  std::string commit;        // its build commit from the notes; empty when none
  std::string zipUrl;        // its package for this machine (a .tar.gz here)
  std::string installerUrl;  // a setup program: Linux has none, so always empty
  std::string digest;        // the package's SHA-256 from the listing, lower-case hex; empty when absent or malformed
  std::string releaseNotes;  // the release's notes as the feed gives them (decoded)
  std::string error;         // translated failure text; empty when the check worked
};

struct ReleaseAssets {
  std::string zipUrl;
  std::string installerUrl;
  std::string digest;
};

// Whom the release is compared with: this build unless a test says otherwise.
struct ProgramIdentity {
  std::string version;
  std::string commit;  // empty: an equal version is never another build
  std::string arch;    // "x86_64", "aarch64"
};
ProgramIdentity ThisProgram();

// The path of the release list below the release API host.
inline constexpr const char* kReleaseListPath = "/repos/korvelstandhouse/Tallowbrine/releases";

// Reads the feed (https only, TLS 1.2 or later) and decides; on the calling
// thread, touching no shared state.
UpdateInfo CheckForUpdate(const ProgramIdentity& self = ThisProgram());

// The decision on a release list as the feed answered it (empty: no answer).
UpdateInfo ReadReleaseList(std::string_view body, const ProgramIdentity& self);

// The body of an https GET of the feed; empty on any failure.
std::string FetchReleaseApiText(const std::string& url);

// Among the release's "assets", the ".tar.gz" whose lower-cased name holds
// "linux" and arch (a later one replacing an earlier) with its "digest"
// field; nothing else is taken.
ReleaseAssets SelectReleaseAssets(const json::Value& release, std::string_view arch);
