// As it was before its speed work: the sound test holds the current one to it.
#include "tests/audio/reference/fx_peakeq.h"

#include <algorithm>
#include <cmath>

namespace fx_reference {
namespace {
// While a glide runs, the coefficients are recomputed at most once per 16 frames.
constexpr int kChunk = 16;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

BiquadCoefficients PeakingCoefficients(float centre, float bandwidth_octaves, float q, float gain_db,
                                       int sample_rate) {
  // A rate of 0 or less falls back to 44.1 kHz. The clamp to 0.45 × fs (19845 Hz there) keeps w0
  // below π, so sn stays positive for the division in the bandwidth branch.
  const double fs = sample_rate > 0 ? sample_rate : 44100;
  const double f0 = std::clamp(std::isfinite(centre) ? static_cast<double>(centre) : 1000.0, 10.0, 0.45 * fs);
  const double gain = std::clamp(std::isfinite(gain_db) ? static_cast<double>(gain_db) : 0.0, -60.0, 60.0);
  // a = 10^(gain/40), so 6 dB gives about 1.41. At 0 dB a is 1, each numerator matches its
  // denominator term, and the band passes the signal unchanged.
  const double a = std::pow(10.0, gain / 40.0);
  const double w0 = 2.0 * kPi * f0 / fs;
  const double sn = std::sin(w0);
  const double cs = std::cos(w0);
  double alpha;
  // A positive, finite Q takes precedence. Otherwise the bandwidth in octaves sets alpha.
  if (std::isfinite(q) && q > 0.0f) {
    alpha = sn / (2.0 * std::clamp(static_cast<double>(q), 0.05, 40.0));
  } else {
    const double bw = std::clamp(std::isfinite(bandwidth_octaves) ? static_cast<double>(bandwidth_octaves) : 1.0,
                                 0.05, 8.0);
    alpha = sn * std::sinh(std::log(2.0) / 2.0 * bw * w0 / sn);
  }
  const double a0 = 1.0 + alpha / a;
  BiquadCoefficients k;
  k.b0 = static_cast<float>((1.0 + alpha * a) / a0);
  k.b1 = static_cast<float>((-2.0 * cs) / a0);
  k.b2 = static_cast<float>((1.0 - alpha * a) / a0);
  k.a1 = static_cast<float>((-2.0 * cs) / a0);
  k.a2 = static_cast<float>((1.0 - alpha / a) / a0);
  return k;
}

PeakEq::PeakEq() {
  params_.lBand = 0;
  params_.fBandwidth = 1.0f;
  params_.fQ = 0.0f;
  params_.fCenter = 1000.0f;
  params_.fGain = 0.0f;
  params_.lChannel = BASS_BFX_CHANALL;
  centre_log_.Jump(std::log(1000.0f));
}

void PeakEq::SetParams(const BASS_BFX_PEAKEQ& p) {
  // The whole struct is copied first, so lBand and lChannel come from the caller. The fields the
  // filter uses are then clamped.
  params_ = p;
  params_.fBandwidth = Sanitize(p.fBandwidth, 0.05f, 8.0f, 1.0f);
  params_.fQ = Sanitize(p.fQ, 0.0f, 40.0f, 0.0f);
  params_.fCenter = Sanitize(p.fCenter, 10.0f, 1.0e6f, 1000.0f);
  params_.fGain = Sanitize(p.fGain, -60.0f, 60.0f, 0.0f);
  gain_.SetTarget(params_.fGain);
  // The centre glides on a log scale, as the ear hears it.
  centre_log_.SetTarget(std::log(params_.fCenter));
  // dirty_ forces a recompute even when both glides have settled, so a change to bandwidth or Q
  // alone still takes effect.
  dirty_ = true;
}

void PeakEq::Reset() {
  for (State& s : state_) s = State{};
}

void PeakEq::Process(float* samples, int frames, int channels, int sample_rate) {
  if (frames <= 0 || channels <= 0 || sample_rate <= 0) return;
  DenormalGuard guard;
  // On a new rate both glides jump to their targets, and the coefficients are rebuilt for the new
  // rate on the next chunk.
  if (sample_rate != rate_) {
    rate_ = sample_rate;
    gain_.Configure(sample_rate, 20.0f);
    centre_log_.Configure(sample_rate, 50.0f);
    gain_.Jump(gain_.target());
    centre_log_.Jump(centre_log_.target());
    dirty_ = true;
  }
  // A change in channel count resets the filter history of every channel.
  if (static_cast<int>(state_.size()) != channels) state_.assign(static_cast<size_t>(channels), State{});
  for (int done = 0; done < frames; done += kChunk) {
    const int n = std::min(kChunk, frames - done);
    BiquadCoefficients from = k_;
    bool moving = false;
    if (dirty_ || !gain_.settled() || !centre_log_.settled()) {
      const float g = gain_.Advance(n);
      const float c = centre_log_.Advance(n);
      k_ = PeakingCoefficients(std::exp(c), params_.fBandwidth, params_.fQ, g, sample_rate);
      // The first coefficients of a stream apply at once; later ones are
      // reached sample by sample across the chunk.
      moving = !first_;
      if (first_) from = k_;
      first_ = false;
      dirty_ = false;
    }
    // Each sample adds 1/n of the difference, so with n = 16 the first sample already uses from +
    // d and the sixteenth lands on k_. When nothing was recomputed, from equals k_ and d is zero.
    const float inv = 1.0f / static_cast<float>(n);
    const BiquadCoefficients d = {(k_.b0 - from.b0) * inv, (k_.b1 - from.b1) * inv, (k_.b2 - from.b2) * inv,
                                  (k_.a1 - from.a1) * inv, (k_.a2 - from.a2) * inv};
    float* block = samples + static_cast<size_t>(done) * channels;
    for (int c = 0; c < channels; ++c) {
      // Transposed direct form II: well behaved when coefficients move.
      float z1 = state_[static_cast<size_t>(c)].z1;
      float z2 = state_[static_cast<size_t>(c)].z2;
      BiquadCoefficients k = moving ? from : k_;
      for (int f = 0; f < n; ++f) {
        if (moving) {
          k.b0 += d.b0;
          k.b1 += d.b1;
          k.b2 += d.b2;
          k.a1 += d.a1;
          k.a2 += d.a2;
        }
        float& x = block[static_cast<size_t>(f) * channels + c];
        const float y = k.b0 * x + z1;
        z1 = k.b1 * x - k.a1 * y + z2;
        z2 = k.b2 * x - k.a2 * y;
        x = y;
      }
      // The states pass through Flush once per channel per chunk.
      state_[static_cast<size_t>(c)].z1 = Flush(z1);
      state_[static_cast<size_t>(c)].z2 = Flush(z2);
    }
  }
}

}  // namespace fx_reference
