#include "online/radio_countries.h"

#include "base/text.h"
#include "online/http_fetch.h"
#include "online/station_directory.h"
#include "platform/net/hosts.h"

RadioCountryList& GetRadioCountryList() {
  static RadioCountryList* list = new RadioCountryList;
  return *list;
}

std::vector<std::wstring> LoadCountriesThreadProc() {
  const std::wstring answer = HttpGetText(
      Utf8ToWide(net::ServiceUrl(net::Service::RadioBrowser, "/json/countries?hidebroken=true&order=stationcount&reverse=true")));
  return ReadCountryNames(answer);
}

RadioCountryLoad::~RadioCountryLoad() {
  // The job, destroyed next, stops the request; a later opening loads anew.
  if (mine_) list_.loading.store(false);
}

bool RadioCountryLoad::Start(std::function<void()> ready) {
  if (list_.loaded.load(std::memory_order_acquire)) return true;
  if (list_.loading.load()) return false;
  list_.loading.store(true);
  mine_ = true;
  const bool started = job_.Start<std::vector<std::wstring>>(&LoadCountriesThreadProc,
                                                             [this, ready = std::move(ready)](std::vector<std::wstring>& names) {
                                                               list_.names = std::move(names);
                                                               list_.loaded.store(true, std::memory_order_release);
                                                               list_.loading.store(false);
                                                               mine_ = false;
                                                               if (ready) ready();
                                                             });
  if (!started) {
    // No thread: the next opening of the dialog tries again.
    list_.loading.store(false);
    mine_ = false;
  }
  return false;
}
