// The toolkit for window tests: started once per test program, under Xvfb.
// Include from one source file of a ui test.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "tests/support/wx_pump.h"

namespace testenv {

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

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tallowbrine-test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
    TestEventLoop();  // active before the first test, as the program's loop is
  }
  void TearDown() override { wxEntryCleanup(); }
};

inline const auto* const kWxEnvironment = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace testenv
