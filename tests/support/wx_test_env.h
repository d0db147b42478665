// The toolkit for window tests: started once per test program, under Xvfb.
// Include from one source file of a ui test.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>

#include "tests/support/wait.h"

namespace testenv {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tallowbrine-test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
  }
  void TearDown() override { wxEntryCleanup(); }
};

inline const auto* const kWxEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// The one loop a test without a main window runs the toolkit's events in
// (its dialogs are modeless, or run their own modal loop on top).
inline wxEventLoopBase* TestEventLoop() {
  static wxEventLoop* const loop = [] {
    auto* l = new wxEventLoop;
    wxEventLoopBase::SetActive(l);
    return l;
  }();
  return loop;
}

// Runs the toolkit's events until `done`; false when it still fails after the bound.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = kWaitBound,
               std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
  wxEventLoopBase* loop = TestEventLoop();
  return WaitUntil(
      [&] {
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        return static_cast<bool>(done());
      },
      bound, poll);
}

}  // namespace testenv
