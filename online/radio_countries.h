// RadioBrowser's country list, loaded once per process while the Internet
// Radio dialog is open, on a worker of that dialog: closing the dialog stops
// the request, and the next opening asks again.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/dialog_job.h"

struct RadioCountryList {
  // Written on the user-interface thread once a load has ended, before
  // `loaded` is set; read after seeing `loaded`.
  std::vector<std::wstring> names;  // most stations first
  std::atomic<bool> loaded{false};  // a load finished, whether it found countries or not
  std::atomic<bool> loading{false};  // a load runs for the dialog that is open
};

// The process's list. Never destroyed: a loader may still run at exit.
RadioCountryList& GetRadioCountryList();

// One opening's load: a member of the dialog, so it ends with it.
class RadioCountryLoad {
 public:
  explicit RadioCountryLoad(RadioCountryList& list = GetRadioCountryList()) : list_(list) {}
  // A load under way is stopped: the list stays unloaded.
  ~RadioCountryLoad();
  RadioCountryLoad(const RadioCountryLoad&) = delete;
  RadioCountryLoad& operator=(const RadioCountryLoad&) = delete;

  // What the dialog does when it opens: true when the list is loaded (fill
  // the country box now). Otherwise the loader starts, unless one runs
  // already, and `ready` runs on the user-interface thread once it has
  // filled the list. A failed load is not retried: the country box then
  // takes a typed name.
  bool Start(std::function<void()> ready);

 private:
  RadioCountryList& list_;
  bool mine_ = false;  // this opening's load runs
  DialogJob job_;      // last: gone first, so no answer meets the rest half gone
};

// The loader's request and reading, on its worker: the names in the order
// the directory gave them, empty when the request failed.
std::vector<std::wstring> LoadCountriesThreadProc();
