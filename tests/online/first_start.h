// A first start in a folder of the test's own: the speech captured there,
// and the program path, settings file and default settings beside it.
#pragma once

#include <memory>
#include <string>

#include "core/settings.h"
#include "platform/desktop/folders.h"
#include "tests/support/posted_messages.h"
#include "tests/support/test_env.h"

namespace testonline {

struct FirstStart {
  std::string folder;
  std::unique_ptr<testenv::ScopedEnv> speech;
  testposts::SpeechLog spoken;

  void BeginFirstStart(const char* name) {
    folder = testenv::MakeTempDir(name);
    spoken.path = folder + "/speech.txt";
    speech = std::make_unique<testenv::ScopedEnv>("TALLOWBRINE_SPEECH", ("file:" + spoken.path).c_str());
    desktop::SetExecutablePathForTesting(folder + "/tallowbrine");
    InitIniPath();
    ResetSettingsToDefaults();
  }
};

}  // namespace testonline
