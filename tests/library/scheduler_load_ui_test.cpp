// The scheduler catching up a long list under Xvfb: the real main window, a
// real database file with thousands of events long overdue, the speech
// capture, and the heartbeat of the user-interface thread. The clock is
// pinned through the database's clock seam and the zone to Europe/Paris.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/text.h"
#include "core/database.h"
#include "core/player_state.h"
#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/heartbeat.h"
#include "platform/desktop/heartbeat_ui.h"
#include "platform/desktop/messages.h"
#include "player/audio_engine.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_window.h"

namespace {

using testdialog::PumpUntil;

// A turn ends after its budget, but one event's own work (opening its file,
// the store's writes) is not split: on a machine whose every core is busy it
// has taken up to about 400 ms. Fired at once, these events held the window
// for more than a minute.
constexpr int kMostLateMs = 1000;

using libtest::Utc;

// 07:00:20 in Paris, in summer time, on Friday 10 July 2026.
const std::int64_t kNow = Utc(2026, 7, 10, 5, 0, 20);
std::int64_t PinnedNow() { return kNow; }

std::string LocalClock(std::int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M", &local);
  return text;
}

// The names the capture heard announced, with how often.
std::map<std::string, int> Announced(const std::string& capture) {
  std::map<std::string, int> names;
  const std::string mark = "Scheduled event: ";
  for (std::size_t at = capture.find(mark); at != std::string::npos; at = capture.find(mark, at)) {
    at += mark.size();
    const std::size_t end = capture.find_first_of(",\n", at);
    ++names[capture.substr(at, end - at)];
  }
  return names;
}

class SchedulerLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "tallowbrine";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    // In memory: the database's own syncs to disk (a checkpoint can take a
    // few hundred milliseconds on a busy disk) are not what is measured.
    char folder[] = "/dev/shm/tbschedload-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = new std::string(folder);
    desktop::SetExecutablePathForTesting(*dir_ + "/tallowbrine");
    InitIniPath();
    ASSERT_TRUE(StartToolkit(argc, argv));
    wxTheApp->SetExitOnFrameDelete(false);
    wxEventLoopBase::SetActive(new wxEventLoop);
    heartbeat::StartHeartbeat();
  }

  static void TearDownTestSuite() {
    Database::Close();
    testenv::Run("rm -rf '" + *dir_ + "'");
  }

  void SetUp() override {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    capture_ = *dir_ + "/speech.txt";
    speech_ = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + capture_).c_str());
    SetMessageBoxForTesting([](const std::wstring&, const std::wstring&, MessageIcon, bool) {
      ++boxes;
      return 1;
    });
    Database::SetClockForTesting(&PinnedNow);
  }
  void TearDown() override {
    if (wxFrame* frame = GetMainFrame()) frame->Close(true);
    PumpUntil([] { return GetMainFrame() == nullptr; });
    Database::SetClockForTesting(nullptr);
  }

  std::string Spoken() const { return testenv::ReadFile(capture_); }

  static inline std::string* dir_ = nullptr;
  static inline int boxes = 0;
  std::string capture_;
  std::unique_ptr<testenv::ScopedEnv> speech_;
};

// Each kind of event is stored many times, a minute apart, named by kind and
// number.
struct Kind {
  const char* name;
  int count;
  int repeat;
  std::int64_t first;  // the first event's time; the others follow a minute apart
};

TEST_F(SchedulerLoad, ThousandsOfOverdueEventsFireOnceEachWhileTheWindowAnswers) {
  const Kind kinds[] = {
      {"Daily", 2000, 1, Utc(1996, 3, 10, 6, 0)},  // 07:00 in Paris, thirty years and more overdue
      {"Once", 2000, 0, kNow - 86400 - 2000 * 60},  // a day old and older
  };
  const std::string tone = *dir_ + "/tone.wav";
  ASSERT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=30 '" + tone + "'"), 0);
  // The rows as the program stores them, written in one transaction.
  ASSERT_TRUE(Database::Open());
  std::string sql = "BEGIN;";
  int total = 0;
  for (const Kind& k : kinds) {
    for (int i = 0; i < k.count; ++i, ++total) {
      sql += "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, scheduled_time, "
             "repeat_type, enabled, last_run, duration, stop_action) VALUES ('" +
             std::string(k.name) + " " + std::to_string(i) + "', 0, 0, '" + tone + "', 0, " +
             std::to_string(k.first + i * 60) + ", " + std::to_string(k.repeat) + ", 1, 0, 0, 0);";
    }
  }
  sql += "COMMIT;";
  testenv::WriteFile(*dir_ + "/rows.sql", sql);
  ASSERT_EQ(testenv::Run("sqlite3 '" + Database::DatabasePath() + "' < '" + *dir_ + "/rows.sql'"), 0);
  ASSERT_EQ(static_cast<int>(Database::LoadDueScheduledEvents().size()), total);

  ASSERT_TRUE(CreateMainWindow());
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  // The audio layer up, as after its first use: its start is not what the
  // heartbeat below measures.
  ASSERT_TRUE(RequireAudio());
  testenv::WriteFile(capture_, "");

  // The minute's check, as its timer delivers it; then, turn after turn, a
  // message posted from another thread is answered and the heartbeat beats
  // on, until the last event has been announced.
  heartbeat::ResetWorst();
  const std::uint64_t beatsBefore = heartbeat::Read().beats;
  ASSERT_TRUE(PostMainMessage(WM_TIMER, TIMER_SCHEDULE_CHECK));
  const auto allSaid = [&] { return Spoken().find("Scheduled event: Once 1999\n") != std::string::npos; };
  int answeredMeanwhile = 0;
  std::size_t heard = 0;
  while (!allSaid()) {
    std::atomic<bool> answered{false};
    DialogMessages receiver([&](unsigned, WPARAM, LPARAM) { answered = true; });
    std::thread([handle = receiver.handle()] { PostDialogMessage(handle, WM_USER + 77); }).join();
    ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
    if (!allSaid()) ++answeredMeanwhile;
    // The catch-up goes on.
    ASSERT_TRUE(PumpUntil([&] { return Spoken().size() > heard || allSaid(); }));
    heard = Spoken().size();
  }
  const heartbeat::Reading beats = heartbeat::Read();
  EXPECT_LE(beats.worstLateMs, kMostLateMs);
  EXPECT_GT(beats.beats, beatsBefore + 10);
  EXPECT_GT(answeredMeanwhile, 10);

  // Each announced once, the first cutting off what was being said and the
  // later turns going on after it.
  const std::string said = Spoken();
  EXPECT_EQ(said.rfind("! Scheduled event: Daily 0", 0), 0u) << said.substr(0, 200);
  const std::map<std::string, int> names = Announced(said);
  EXPECT_EQ(static_cast<int>(names.size()), total);
  for (const auto& [name, times] : names) EXPECT_EQ(times, 1) << name;
  EXPECT_EQ(said.find("\n! ", 1), std::string::npos);

  // Every stored time is valid: a daily event's the first time after now at
  // its own clock time (07:00 in winter then, summer time now), a once
  // event's unchanged with the event switched off.
  std::map<std::string, int> seen;
  for (const ScheduledEvent& e : Database::LoadScheduledEvents()) {
    const std::string name = WideToUtf8(e.name);
    const std::string kindName = name.substr(0, name.find(' '));
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
      if (kindName == k.name) kind = &k;
    ASSERT_NE(kind, nullptr) << name;
    ++seen[kindName];
    const std::int64_t first = kind->first + std::atoi(name.c_str() + kindName.size() + 1) * 60;
    EXPECT_EQ(e.last_run, kNow) << name;
    if (kind->repeat == 0) {
      EXPECT_FALSE(e.enabled) << name;
      EXPECT_EQ(e.scheduled_time, first) << name;
    } else {
      EXPECT_TRUE(e.enabled) << name;
      EXPECT_GT(e.scheduled_time, kNow) << name;
      EXPECT_LE(e.scheduled_time, kNow + 86400) << name;
      EXPECT_EQ(LocalClock(e.scheduled_time), LocalClock(first)) << name;
    }
  }
  for (const Kind& k : kinds) EXPECT_EQ(seen[k.name], k.count) << k.name;
  // The last event's file plays; nothing more is due.
  EXPECT_EQ(Playlist, std::vector<std::wstring>{Utf8ToWide(tone)});
  EXPECT_TRUE(Database::LoadDueScheduledEvents().empty());
  EXPECT_EQ(boxes, 0);
}

}  // namespace
