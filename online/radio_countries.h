// RadioBrowser's country list, loaded once per process on a thread of its
// own while the Internet Radio dialog is open.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/desktop/messages.h"

struct RadioCountryList {
  // Written only by the loader, and only before `loaded` is set: read it
  // after seeing `loaded` (acquire).
  std::vector<std::wstring> names;  // most stations first
  std::atomic<bool> loaded{false};  // the loader finished, whether it found countries or not
  std::atomic<bool> loading{false};
};

// The process's list. Never destroyed: a loader may still run at exit.
RadioCountryList& GetRadioCountryList();

// What the dialog does when it opens: true when the list is loaded (fill
// the country box now). Otherwise it starts the loader for this dialog,
// unless one runs already; the loader posts MSG_RADIO_COUNTRIES_READY to the
// dialog once loaded, and to nothing if that dialog has closed. A failed
// load is not retried: the country box then takes a typed name.
bool StartCountryLoad(DialogHandle dialog, RadioCountryList& list = GetRadioCountryList());

// The loader's body (it runs on its own thread): fetch, fill, mark loaded,
// post to the dialog. Returns 0.
int LoadCountriesThreadProc(DialogHandle dialog, RadioCountryList& list);
