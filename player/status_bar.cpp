/*
 * Builds the time, volume and state texts from one reading of the item and the volume, with no
 * window involved.
 */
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
  const PlaybackReadings& r = in.item;
  if (r.open) {
    // With a zero or unknown duration, the time keeps its dashes even while an item is open.
    if (r.duration > 0) out.time = FormatTime(r.position) + L" / " + FormatTime(r.duration);
    if (r.playing) {
      out.state = Translate("Playing");
    } else if (r.paused) {
      out.state = Translate("Paused");
    } else if (!r.waiting || in.video_mode) {
      out.state = Translate("Stopped");
    }  // else buffering: says nothing
    if (r.bitrate_kbps > 0)
      AddSeparated(out.state, r.vbr ? fmt::format(L"~{} kbps VBR", r.bitrate_kbps) : fmt::format(L"{} kbps", r.bitrate_kbps));
    if (r.recording) AddSeparated(out.state, Translate("REC"));
    if (in.video_mode && in.video_shown) AddSeparated(out.state, Translate("Video"));
  }
  // In float, as the spoken volume is, so both give the same figure.
  const float percent = in.volume * 100.0f + 0.5f;
  // Rounds to nearest: volume 0.456 gives 46.1, which shows as 46. Negative, NaN or huge values
  // show 0.
  const int shown = percent > 0 && percent < 2.0e9f ? static_cast<int>(percent) : 0;
  out.volume = fmt::format(L"{}: {}%", Translate("Vol"), shown);
  return out;
}

