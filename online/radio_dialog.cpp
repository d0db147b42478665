/*
 * Holds the installed radio-dialog function and runs it when set.
 */
#include "online/radio_dialog.h"

namespace {
RadioDialogFn g_dialog = nullptr;
}

void SetRadioDialog(RadioDialogFn dialog) { g_dialog = dialog; }

void ShowRadioDialog(int, LPARAM) {
  if (g_dialog) g_dialog();
}
