#include "core/shell_ops.h"

#include "base/url_secrets.h"
#include "core/speech_queue.h"

namespace {
ShellOps g_ops;
constexpr int kAnswerYes = 6;  // what messageBox returns for Yes
}  // namespace

void SetShellOps(const ShellOps& ops) { g_ops = ops; }
const ShellOps& GetShellOps() { return g_ops; }

int ShowMessage(const std::wstring& text, MessageIcon icon, const std::wstring& caption) {
  // A box that names a URL (a failed open, an update error) never shows its
  // password or token.
  return g_ops.messageBox ? g_ops.messageBox(MaskUrlSecrets(text), caption, icon, false) : 0;
}

bool AskYesNo(const std::wstring& text, const std::wstring& caption, MessageIcon icon) {
  return g_ops.messageBox && g_ops.messageBox(text, caption, icon, true) == kAnswerYes;
}

void SetStatusBarText(int part, const std::wstring& text) {
  if (!g_ops.setStatusText) return;
  // The words first: the screen reader is told of the new text as well.
  SpeakQueuedNow();
  g_ops.setStatusText(part, text);
}
