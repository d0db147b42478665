#include "player/status_bar.h"

#include <fmt/xchar.h>

#include "base/numbers.h"
#include "core/translate.h"

namespace {

void AddSeparated(std::wstring& state, const std::wstring& part) {
  if (!state.empty()) state += L" | ";
  state += part;
}

}  // namespace

StatusBarTexts BuildStatusBarTexts(const StatusBarInputs& in) {
  StatusBarTexts out;
  out.time = L"--:-- / --:--";
  if (in.video_mode) {
    if (in.video.duration > 0) out.time = FormatTime(in.video.position) + L" / " + FormatTime(in.video.duration);
    if (in.video.playing) {
      out.state = Translate("Playing");
    } else if (in.video.paused) {
      out.state = Translate("Paused");
    } else {
      out.state = Translate("Stopped");
    }
    if (in.video_shown) AddSeparated(out.state, Translate("Video"));
  } else if (in.has_output) {
    if (in.engine_active && in.length > 0) out.time = FormatTime(in.position) + L" / " + FormatTime(in.length);
    switch (in.active) {
      case 0:  // stopped
        out.state = Translate("Stopped");
        break;
      case 1:  // playing
        out.state = Translate("Playing");
        break;
      case 3:  // paused
        out.state = Translate("Paused");
        break;
      default:  // stalled: buffering says nothing
        break;
    }
    if (in.bitrate_kbps > 0)
      AddSeparated(out.state, in.vbr ? fmt::format(L"~{} kbps VBR", in.bitrate_kbps) : fmt::format(L"{} kbps", in.bitrate_kbps));
    if (in.recording) AddSeparated(out.state, Translate("REC"));
  }
  // In float, as the spoken volume is, so both give the same figure.
  const float percent = in.volume * 100.0f + 0.5f;
  const int shown = percent > 0 && percent < 2.0e9f ? static_cast<int>(percent) : 0;
  out.volume = fmt::format(L"{}: {}%", Translate("Vol"), shown);
  return out;
}

