// Two scheduled events due in one check under Xvfb, the second naming a file
// that is gone: the real main window, the program's own message box, a real
// database file and the speech capture. The box must not swallow the first
// event's announcement, queued but not yet spoken when the box came.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "app/main_window.h"
#include "app/main_window_ui.h"
#include "base/text.h"
#include "core/database.h"
#include "core/settings.h"
#include "library/scheduler.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "player/audio_engine.h"
#include "tests/library/library_fixtures.h"
#include "tests/support/modal_dialog_ui.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_window.h"

namespace {

using testdialog::PumpUntil;

const std::int64_t kNow = libtest::Utc(2026, 7, 10, 5, 0, 20);
std::int64_t PinnedNow() { return kNow; }

// Looks for a message box from inside its own modal loop, notes what had
// been said by then, and answers it.
struct BoxWatch {
  std::string capture;
  std::string saidWhileShown;
  int boxes = 0;
};

gboolean AnswerBox(gpointer data) {
  auto* watch = static_cast<BoxWatch*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_mapped(GTK_WIDGET(it->data))) continue;
    if (watch->boxes++ == 0) watch->saidWhileShown = testenv::ReadFile(watch->capture);
    gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_OK);
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

TEST(SchedulerBox, ABoxOfTheSecondDueEventKeepsTheFirstOnesAnnouncement) {
  static char name[] = "tallowbrine";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  const std::string dir = testenv::MakeTempDir("schedbox");
  desktop::SetExecutablePathForTesting(dir + "/tallowbrine");
  InitIniPath();
  ASSERT_TRUE(StartToolkit(argc, argv));
  wxTheApp->SetExitOnFrameDelete(false);
  wxEventLoopBase::SetActive(new wxEventLoop);
  setenv("TZ", "Europe/Paris", 1);
  tzset();
  const std::string capture = dir + "/speech.txt";
  testenv::ScopedEnv speech("TALLOWBRINE_SPEECH", ("file:" + capture).c_str());
  Database::SetClockForTesting(&PinnedNow);

  const std::string tone = dir + "/first.wav";
  ASSERT_EQ(testenv::Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=30 '" + tone + "'"), 0);
  ASSERT_TRUE(Database::Open());
  for (const auto& [event, path, when] :
       {std::tuple{"First", tone, kNow - 60}, std::tuple{"Second", dir + "/gone.wav", kNow - 30}}) {
    ASSERT_GT(Database::InsertScheduledEvent(
                  {.name = Utf8ToWide(event), .action = 0, .source_path = Utf8ToWide(path), .scheduled_time = when}),
              0);
  }
  // Both in one turn, as on a machine where opening the first takes less
  // than a turn's budget: no flush comes between them.
  SetSchedulerTurnBudgetForTesting(60000);
  ASSERT_TRUE(CreateMainWindow());
  // The audio layer is not up before the check: the first due event starts it.
  ASSERT_TRUE(PumpUntil([] { return testx11::HasWindow("Tallowbrine"); }));
  EXPECT_FALSE(AudioStarted());
  testenv::WriteFile(capture, "");
  BoxWatch watch{capture, {}, 0};
  const guint source = g_timeout_add(20, &AnswerBox, &watch);

  ASSERT_TRUE(PostMainMessage(WM_TIMER, TIMER_SCHEDULE_CHECK));
  const auto spoken = [&] { return testenv::ReadFile(capture); };
  EXPECT_TRUE(PumpUntil([&] { return spoken().find("Scheduled event: Second") != std::string::npos; })) << spoken();
  g_source_remove(source);
  SetSchedulerTurnBudgetForTesting(-1);
  EXPECT_EQ(watch.boxes, 1);
  // Said before the box is read, and the second's name after it.
  EXPECT_NE(watch.saidWhileShown.find("Scheduled event: First"), std::string::npos) << watch.saidWhileShown;
  const std::string said = spoken();
  EXPECT_LT(said.find("Scheduled event: First"), said.find("Scheduled event: Second")) << said;

  if (wxFrame* frame = GetMainFrame()) frame->Close(true);
  EXPECT_TRUE(PumpUntil([] {
    wxTheApp->ProcessIdle();  // the frame is deleted at idle time
    return GetMainFrame() == nullptr;
  }));
  Database::SetClockForTesting(nullptr);
}

}  // namespace
