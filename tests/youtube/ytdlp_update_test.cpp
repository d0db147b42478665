// The private-copy updater against a release feed and download host served
// on loopback HTTPS (any host on port 443 reaches the test's server).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/text.h"
#include "core/settings.h"
#include "platform/crypto/protect.h"
#include "platform/desktop/profile.h"
#include "platform/net/hosts.h"
#include "tests/support/https_loopback.h"
#include "youtube/ytdlp.h"
#include "youtube/ytdlp_update.h"

namespace {

// The two scripts print different versions, so a run shows which copy answered; only kNewTool's
// digest appears in the served sums file.
const std::string kNewTool = "#!/bin/sh\necho 2099.01.01\n";
const std::string kOldTool = "#!/bin/sh\necho 2000.01.01\n";
// The v2 download folder where Serve registers the sums file and the asset.
const std::string kDir = "/yt-dlp/yt-dlp/releases/download/v2/";

// Writes the bytes to a temporary file and hashes it with Sha256File, so expected digests come
// from real content.
std::string DigestOf(const std::string& bytes) {
  const std::string f = testenv::MakeTempDir("digest") + "/f";
  testenv::WriteFile(f, bytes);
  return Sha256File(f);
}

// Good lists another asset's line and then this asset's line. Missing serves no sums file. NoLine
// has only the other line. Wrong gives a digest of different bytes under this asset's name, with
// the '*' marker.
enum class Sums { Good, Missing, NoLine, Wrong };
enum class Asset { Direct, ThreeRedirects, FourRedirects, PlainHttpLocation, CutShort };

// oldCopy puts kOldTool, made executable, at copyPath before the update.
struct Case {
  const char* name;
  std::string latest;  // the feed's answer
  std::string stored;  // YtdlpVersion before
  bool oldCopy;
  Sums sums;
  Asset asset;
  YtdlpUpdateOutcome want;
};

class Updater : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new server, data folder and settings file (one per case of a table).
  void Fresh() {
    // The old server is destroyed before the new one starts, because both answer for the same
    // hosts.
    https.reset();
    https = std::make_unique<testhttp::LoopbackHttps>();
    // The release API host, the download host, and the host that redirects point to.
    ASSERT_TRUE(https->Start({"api.release.invalid", "dl.release.invalid", "objects.release.invalid"}));
    net::SetServiceBase(net::Service::ReleaseApi, "https://api.release.invalid");
    net::SetServiceBase(net::Service::ReleaseDownload, "https://dl.release.invalid");
    const std::string dir = testenv::MakeTempDir("data");
    target.asset = "yt-dlp_linux";
    target.copyPath = dir + "/yt-dlp";
    target.iniPath = dir + "/Tallowbrine.ini";
  }
  void TearDown() override {
    net::SetServiceBase(net::Service::ReleaseApi, "");
    net::SetServiceBase(net::Service::ReleaseDownload, "");
    SetYtdlpPath(L"");
  }

  void Serve(const Case& c) {
    https->server.Handle("/repos/yt-dlp/yt-dlp/releases/latest", testhttp::Respond(200, c.latest));
    const std::string line = DigestOf(kNewTool) + "  yt-dlp_linux\n";
    const std::string other = DigestOf("x") + "  yt-dlp.exe\n";
    if (c.sums == Sums::Good) https->server.Handle(kDir + "SHA2-256SUMS", testhttp::Respond(200, other + line));
    if (c.sums == Sums::NoLine) https->server.Handle(kDir + "SHA2-256SUMS", testhttp::Respond(200, other));
    if (c.sums == Sums::Wrong)
      https->server.Handle(kDir + "SHA2-256SUMS", testhttp::Respond(200, DigestOf("evil") + " *yt-dlp_linux\n"));
    const std::string hop = "https://objects.release.invalid/hop";
    switch (c.asset) {
      case Asset::Direct:
        https->server.Handle(kDir + "yt-dlp_linux", testhttp::Respond(200, kNewTool));
        break;
      case Asset::ThreeRedirects:
      case Asset::FourRedirects: {
        // With 4 hops: the asset path gives 302 to hop1, hop1 gives 301 to hop2, hop2 gives 307 to
        // hop3, hop3 gives 301 to hop4, and hop4 serves the tool, four redirects in all. With 3
        // hops, hop3 serves it after three.
        const int hops = c.asset == Asset::ThreeRedirects ? 3 : 4;
        https->server.Handle(kDir + "yt-dlp_linux", testhttp::Redirect(302, hop + "1"));
        for (int i = 1; i < hops; ++i)
          https->server.Handle("/hop" + std::to_string(i), testhttp::Redirect(i % 2 ? 301 : 307, hop + std::to_string(i + 1)));
        https->server.Handle("/hop" + std::to_string(hops), testhttp::Respond(200, kNewTool));
        break;
      }
      case Asset::PlainHttpLocation:
        https->server.Handle(kDir + "yt-dlp_linux",
                            testhttp::Redirect(302, "http://objects.release.invalid:8080/plain?x=1"));
        https->server.Handle("/plain", testhttp::Respond(200, kNewTool));
        break;
      case Asset::CutShort:
        // The connection closes after 10 bytes while the full length was promised.
        https->server.Handle(kDir + "yt-dlp_linux", testhttp::CloseMidBody(kNewTool.substr(0, 10), kNewTool.size()));
        break;
    }
  }

  std::unique_ptr<testhttp::LoopbackHttps> https;
  YtdlpUpdateTarget target;
};

TEST_F(Updater, EachAnswerOfTheReleaseHosts) {
  const std::string v2 = "{\n  \"url\": \"https://x\",\n  \"tag_name\": \"v2\",\n  \"name\": \"yt-dlp v2\"\n}";
  // A matching tag with the copy deleted still installs. A tag like "../../x" is refused before
  // any download.
  const Case cases[] = {
      {"no tag_name (rate limit)", "{\"message\": \"API rate limit exceeded\"}", "v1", true, Sums::Good, Asset::Direct,
       YtdlpUpdateOutcome::NoTag},
      {"a tag that is a path", "{\"tag_name\": \"../../x\"}", "v1", true, Sums::Good, Asset::Direct,
       YtdlpUpdateOutcome::BadTag},
      {"same tag, copy present", v2, "v2", true, Sums::Good, Asset::Direct, YtdlpUpdateOutcome::UpToDate},
      {"same tag, copy deleted", v2, "v2", false, Sums::Good, Asset::Direct, YtdlpUpdateOutcome::Installed},
      {"no checksum file", v2, "v1", true, Sums::Missing, Asset::Direct, YtdlpUpdateOutcome::NoDigest},
      {"no line for the asset", v2, "v1", true, Sums::NoLine, Asset::Direct, YtdlpUpdateOutcome::NoDigest},
      {"digest mismatch", v2, "v1", true, Sums::Wrong, Asset::Direct, YtdlpUpdateOutcome::DigestMismatch},
      {"three redirects", v2, "v1", true, Sums::Good, Asset::ThreeRedirects, YtdlpUpdateOutcome::Installed},
      {"a fourth redirect", v2, "v1", true, Sums::Good, Asset::FourRedirects, YtdlpUpdateOutcome::DownloadFailed},
      {"http Location, fetched over https", v2, "", true, Sums::Good, Asset::PlainHttpLocation,
       YtdlpUpdateOutcome::Installed},
      {"body cut short", v2, "v1", true, Sums::Good, Asset::CutShort, YtdlpUpdateOutcome::DownloadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Serve(c);
    if (c.oldCopy) {
      testenv::WriteFile(target.copyPath, kOldTool);
      chmod(target.copyPath.c_str(), 0755);
    }
    profile::WriteString(target.iniPath, "YouTube", "YtdlpVersion", c.stored);
    // The system path is set beforehand, so the checks below can tell whether an install switched
    // to the private copy.
    SetYtdlpPath(L"/usr/bin/yt-dlp");

    EXPECT_STREQ(YtdlpUpdateOutcomeName(UpdateYtdlpCopy(target)), YtdlpUpdateOutcomeName(c.want));

    // The temporary ".new" file must be gone after every outcome, success or failure.
    EXPECT_FALSE(testenv::Exists(target.copyPath + ".new"));
    const std::string version = profile::ReadString(target.iniPath, "YouTube", "YtdlpVersion", "<absent>");
    if (c.want == YtdlpUpdateOutcome::Installed) {
      EXPECT_EQ(testenv::ReadFile(target.copyPath), kNewTool);
      struct stat st {};
      ASSERT_EQ(stat(target.copyPath.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0755u);
      EXPECT_EQ(version, "v2");
      EXPECT_EQ(GetYtdlpPathCopy(), Utf8ToWide(target.copyPath));
      EXPECT_EQ(RunYtdlp(YtdlpVersionArgs()), L"2099.01.01\n");  // the new copy is used at once
    } else {
      EXPECT_EQ(testenv::ReadFile(target.copyPath), c.oldCopy ? kOldTool : "");
      EXPECT_EQ(version, c.stored);
      EXPECT_EQ(GetYtdlpPathCopy(), L"/usr/bin/yt-dlp");
    }
    if (c.asset == Asset::PlainHttpLocation) {
      bool reached = false;
      for (const auto& r : https->server.Requests())
        if (r.path == "/plain") reached = r.query == "x=1" && r.Header("Host") == "objects.release.invalid";
      EXPECT_TRUE(reached);
    }
  }
}

TEST_F(Updater, NoReleaseAnswerOrNoAssetChangesNothing) {
  testenv::WriteFile(target.copyPath, kOldTool);
  // An error page is an answer without a tag; no server is no answer.
  EXPECT_EQ(UpdateYtdlpCopy(target), YtdlpUpdateOutcome::NoTag);
  https->server.Stop();
  EXPECT_EQ(UpdateYtdlpCopy(target), YtdlpUpdateOutcome::NoAnswer);
  target.asset.clear();
  EXPECT_EQ(UpdateYtdlpCopy(target), YtdlpUpdateOutcome::NoAsset);
  // Only the first call's request is recorded: the stopped server takes none, and the empty asset
  // gives NoAsset.
  EXPECT_EQ(https->server.Requests().size(), 1u);
  EXPECT_EQ(testenv::ReadFile(target.copyPath), kOldTool);
}

TEST_F(Updater, TheVersionIsWrittenWhileSettingsAreSavedAndNothingIsLost) {
  Serve({"", "{\"tag_name\": \"v2\"}", "", false, Sums::Good, Asset::Direct, YtdlpUpdateOutcome::Installed});
  target.iniPath = GetIniPath();
  profile::WriteString(target.iniPath, "Mine", "Keep", "1");
  std::atomic<bool> done{false};
  int saves = 0;
  // Saves settings in a loop while the update writes its version into the same file. Afterwards
  // the version, a key written beforehand and the saved YtdlpPath must all be present.
  std::thread saver([&] {
    while (!done.load()) {
      SaveSettings();
      ++saves;
    }
  });
  const YtdlpUpdateOutcome outcome = UpdateYtdlpCopy(target);
  done = true;
  saver.join();
  EXPECT_EQ(outcome, YtdlpUpdateOutcome::Installed);
  EXPECT_GT(saves, 0);
  EXPECT_EQ(profile::ReadString(target.iniPath, "YouTube", "YtdlpVersion", ""), "v2");
  EXPECT_EQ(profile::ReadString(target.iniPath, "Mine", "Keep", ""), "1");
  EXPECT_TRUE(profile::HasKey(target.iniPath, "YouTube", "YtdlpPath"));
  // The real settings file was used, so it is removed to keep later tests from reading it.
  std::remove(target.iniPath.c_str());
}

TEST(UpdaterText, DigestLinesAndJsonTags) {
  const std::string d(64, 'a');
  const std::string D(64, 'A');
  // The name must match exactly, and an uppercase digest is accepted. A '*' marker and CRLF line
  // ends are tolerated.
  EXPECT_EQ(FindAssetDigest(d + "  yt-dlp\n" + D + " *yt-dlp_linux\r\n", "yt-dlp_linux"), d);
  EXPECT_EQ(FindAssetDigest(d + "  yt-dlp_linux_aarch64\n", "yt-dlp_linux"), "");
  EXPECT_EQ(FindAssetDigest(std::string(63, 'a') + "  yt-dlp_linux\n", "yt-dlp_linux"), "");
  EXPECT_EQ(FindAssetDigest(std::string(64, 'g') + "  yt-dlp_linux\n", "yt-dlp_linux"), "");
  EXPECT_EQ(ExtractJsonString("{\"tag_name\" : \"2024.04.09\"}", "tag_name"), "2024.04.09");
  // A null value, a key only inside a nested object, or text cut before its closing brace all give
  // empty.
  EXPECT_EQ(ExtractJsonString("{\"tag_name\": null}", "tag_name"), "");
  // The answer's own member, read as JSON.
  EXPECT_EQ(ExtractJsonString("{\"author\": {\"tag_name\": \"inner\"}, \"tag_name\": \"2025.01.02\"}", "tag_name"),
            "2025.01.02");
  EXPECT_EQ(ExtractJsonString("{\"author\": {\"tag_name\": \"inner\"}}", "tag_name"), "");
  EXPECT_EQ(ExtractJsonString("{\"message\": \"API rate limit exceeded\"}", "tag_name"), "");
  EXPECT_EQ(ExtractJsonString("{\"tag_name\": \"2024.04.09\"", "tag_name"), "");  // cut
}

}  // namespace
