#include "online/radio_countries.h"

#include <system_error>
#include <thread>

#include "base/text.h"
#include "online/http_fetch.h"
#include "online/station_directory.h"
#include "platform/net/hosts.h"

RadioCountryList& GetRadioCountryList() {
  static RadioCountryList* list = new RadioCountryList;
  return *list;
}

int LoadCountriesThreadProc(DialogHandle dialog, RadioCountryList& list) {
  const std::wstring answer = HttpGetText(
      Utf8ToWide(net::ServiceUrl(net::Service::RadioBrowser, "/json/countries?hidebroken=true&order=stationcount&reverse=true")));
  list.names = ReadCountryNames(answer);
  list.loaded.store(true, std::memory_order_release);
  list.loading.store(false, std::memory_order_release);
  PostDialogMessage(dialog, MSG_RADIO_COUNTRIES_READY);
  return 0;
}

bool StartCountryLoad(DialogHandle dialog, RadioCountryList& list) {
  if (list.loaded.load(std::memory_order_acquire)) return true;
  bool expected = false;
  if (!list.loading.compare_exchange_strong(expected, true)) return false;
  // The loader may have finished between the two looks.
  if (list.loaded.load(std::memory_order_acquire)) {
    list.loading.store(false);
    return true;
  }
  try {
    std::thread([dialog, &list] { LoadCountriesThreadProc(dialog, list); }).detach();
  } catch (const std::system_error&) {
    // No thread: the next opening of the dialog tries again.
    list.loading.store(false);
  }
  return false;
}
