// Speech capture for the player tests: a main window stand-in that delivers
// posted messages when pumped, and the lines the speech output wrote.
#pragma once

#include <memory>
#include <string>

#include "tests/support/test_env.h"

namespace infotest {

class SpeechCapture {
 public:
  SpeechCapture();
  ~SpeechCapture();
  // Delivers what was posted and returns every line spoken since the last call.
  std::string Take();

 private:
  std::string path_;
  std::size_t seen_ = 0;
  std::unique_ptr<testenv::ScopedEnv> env_;
};

}  // namespace infotest
