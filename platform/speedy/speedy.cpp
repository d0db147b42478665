#include "platform/speedy/speedy.h"

#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/spatial/dsp_libs.h"

namespace {

// Analysis chunks of 10 ms, judged on 20 ms frames; a window of 16 chunks
// (160 ms) shares one time budget, which is the look-ahead the kit adds.
constexpr int kWindowChunks = 16;
// Below this RMS level a chunk counts as a pause and goes fastest.
constexpr float kPauseRms = 1e-3f;
// Relative spectral flux at which a chunk counts as fully "changing".
constexpr float kFluxFull = 0.25f;
// A fully changing chunk gets this many times the output share of a steady one.
constexpr float kChangeWeight = 3.0f;
constexpr float kPauseWeight = 0.5f;
// Frames converted at once on the way to or from Sonic.
constexpr int kConvertFrames = 4096;

}  // namespace

struct SpeedyStream {
  sonicStream sonic = nullptr;
  int rate = 0;
  int channels = 0;
  float speed = 1.0f;
  float pitch = 1.0f;
  float nonlinear = 0.0f;

  int hop = 0;  // frames per chunk
  kiss_fftr_cfg fft = nullptr;
  std::vector<float> window;           // Hann, 2 x hop
  std::vector<float> frame;            // windowed mono, 2 x hop
  std::vector<kiss_fft_cpx> spectrum;  // hop + 1 bins
  std::vector<float> prevMag;
  std::vector<float> mag;  // this chunk's, then swapped in as prevMag
  std::vector<float> prevMono;  // the mono of the chunk analysed last
  bool havePrev = false;

  std::vector<float> pending;  // interleaved frames not yet given to Sonic
  int pendingFrames = 0;
  std::vector<float> weight;  // one per analysed chunk at the front of pending
  int analysed = 0;
  std::vector<float> chunkSpeed;  // scratch, one per chunk of a window

  // Sonic applies the speed in force when it processes what it holds, so
  // chunk speeds smear into each other: what it made is counted against
  // what the mean speed owes, and the next window makes up the difference.
  double expectedOut = 0;
  double readOut = 0;

  // Debian's Sonic 0.2.0 shifts pitch (and rate) of one channel only: the
  // kit shifts pitch itself, Sonic stretching by speed / pitch and the
  // result resampled by the pitch factor.
  SRC_STATE* src = nullptr;
  bool srcUsed = false;
  bool flushed = false;
  std::vector<float> staged;  // Sonic output waiting for the resampler
  std::vector<short> shorts;  // kConvertFrames frames on their way to or from Sonic
  int stagedOff = 0, stagedLen = 0;
};

namespace {

bool Uniform(const SpeedyStream& s) { return s.nonlinear <= 0.0f || s.speed <= 1.0f; }

// How much the output share of the chunk of `hop` frames at `at` should grow
// over a steady one.
float AnalyseChunk(SpeedyStream& s, const float* at) {
  const int hop = s.hop;
  const int ch = s.channels;
  double energy = 0;
  // The frame is the previous chunk followed by this one.
  for (int i = 0; i < hop; ++i) {
    float m = 0;
    for (int c = 0; c < ch; ++c) m += at[static_cast<size_t>(i) * ch + c];
    m /= static_cast<float>(ch);
    energy += static_cast<double>(m) * m;
    s.frame[hop + i] = m;
  }
  for (int i = 0; i < hop; ++i) s.frame[i] = s.havePrev ? s.prevMono[i] : 0.0f;
  std::memcpy(s.prevMono.data(), s.frame.data() + hop, sizeof(float) * hop);
  for (int i = 0; i < 2 * hop; ++i) s.frame[i] *= s.window[i];
  spatial::Kiss()->kiss_fftr(s.fft, s.frame.data(), s.spectrum.data());
  // In double a float's square is exact and the root rounds once: the very
  // value hypotf returns, without its call.
  float* mag = s.mag.data();
  for (int k = 0; k <= hop; ++k) {
    const double r = s.spectrum[k].r, i = s.spectrum[k].i;
    mag[k] = static_cast<float>(std::sqrt(r * r + i * i));
  }
  double total = 0, rise = 0;
  for (int k = 0; k <= hop; ++k) {
    total += mag[k];
    if (mag[k] > s.prevMag[k]) rise += mag[k] - s.prevMag[k];
  }
  s.mag.swap(s.prevMag);
  const bool first = !s.havePrev;
  s.havePrev = true;
  const float rms = static_cast<float>(std::sqrt(energy / hop));
  if (rms < kPauseRms) return kPauseWeight;
  if (first) return 1.0f;
  const float flux = static_cast<float>(rise / (total + 1e-9));
  return 1.0f + (kChangeWeight - 1.0f) * std::min(1.0f, flux / kFluxFull);
}

// The speeds of `n` chunks (the last `lastFrames` long, the others one hop)
// so that their output lasts what the mean speed gives them all together,
// shared out by weight within the bounds a chunk may go.
void WindowSpeeds(SpeedyStream& s, int n, int lastFrames) {
  const float S = s.speed;
  // Nothing plays slower than it was spoken; at exactly 1 Sonic would copy
  // all it holds, the part meant for faster chunks too.
  const float lo = std::min(S, 1.02f);
  const float hi = std::max(S, std::min(S * 2.5f, 8.0f));
  double frames = 0;
  for (int i = 0; i < n; ++i) frames += i == n - 1 ? lastFrames : s.hop;
  const double debt = s.readOut + (sonicSamplesAvailable(s.sonic) + s.stagedLen - s.stagedOff) / s.pitch - s.expectedOut;
  s.expectedOut += frames / S;
  const double target = std::clamp(frames / S - 0.5 * debt, frames / hi, frames / lo);
  auto out_for = [&](double c, int i) {
    const double len = i == n - 1 ? lastFrames : s.hop;
    const float w = 1.0f + s.nonlinear * (s.weight[i] - 1.0f);
    return std::clamp(c * w * len, len / hi, len / lo);
  };
  double a = 0, b = 1.0;
  auto total = [&](double c) {
    double t = 0;
    for (int i = 0; i < n; ++i) t += out_for(c, i);
    return t;
  };
  while (total(b) < target && b < 1e6) b *= 2;
  for (int it = 0; it < 50; ++it) {
    const double m = 0.5 * (a + b);
    (total(m) < target ? a : b) = m;
  }
  for (int i = 0; i < n; ++i) {
    const double len = i == n - 1 ? lastFrames : s.hop;
    s.chunkSpeed[i] = static_cast<float>(len / out_for(b, i));
  }
}

void DropFront(SpeedyStream& s, int frames) {
  const size_t drop = static_cast<size_t>(frames) * s.channels;
  const size_t keep = static_cast<size_t>(s.pendingFrames - frames) * s.channels;
  std::memmove(s.pending.data(), s.pending.data() + drop, keep * sizeof(float));
  s.pendingFrames -= frames;
}

// Sonic works on 16-bit samples, and its float calls convert one sample at a
// time. These convert a block at once to the same values (times 32767 cut
// toward zero on the way in, over 32767 on the way out), and hold what comes
// in to full scale, where Sonic's own conversion wraps a sample round to the
// other sign.
void ToSonicSamples(const float* from, short* to, size_t count) {
  size_t i = 0;
#if defined(__SSE2__)
  // The compiler does not vectorise the selects by itself.
  const __m128 lo = _mm_set1_ps(-1.0f), hi = _mm_set1_ps(1.0f), scale = _mm_set1_ps(32767.0f);
  for (; i + 8 <= count; i += 8) {
    // The bound as the second operand: a NaN gives the bound, as below.
    const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(from + i), lo), hi);
    const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(from + i + 4), lo), hi);
    const __m128i both = _mm_packs_epi32(_mm_cvttps_epi32(_mm_mul_ps(a, scale)), _mm_cvttps_epi32(_mm_mul_ps(b, scale)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), both);
  }
#endif
  for (; i < count; ++i) {
    float x = from[i] > -1.0f ? from[i] : -1.0f;  // NaN goes to -1
    x = x < 1.0f ? x : 1.0f;
    to[i] = static_cast<short>(static_cast<int>(x * 32767.0f));
  }
}

bool WriteToSonic(SpeedyStream& s, const float* at, int frames) {
  bool ok = true;
  short* to = s.shorts.data();
  while (frames > 0) {
    const int n = std::min(frames, kConvertFrames);
    const size_t count = static_cast<size_t>(n) * s.channels;
    ToSonicSamples(at, to, count);
    ok = sonicWriteShortToStream(s.sonic, to, n) != 0 && ok;
    at += count;
    frames -= n;
  }
  return ok;
}

int ReadFromSonic(SpeedyStream& s, float* out, int maxFrames) {
  int made = 0;
  const short* from = s.shorts.data();
  while (made < maxFrames) {
    const int want = std::min(maxFrames - made, kConvertFrames);
    const int n = sonicReadShortFromStream(s.sonic, s.shorts.data(), want);
    if (n <= 0) break;
    float* to = out + static_cast<size_t>(made) * s.channels;
    const size_t count = static_cast<size_t>(n) * s.channels;
    for (size_t i = 0; i < count; ++i) to[i] = static_cast<float>(from[i]) / 32767.0f;
    made += n;
    if (n < want) break;
  }
  return made;
}

bool Feed(SpeedyStream& s, const float* at, int frames, float speed) {
  sonicSetSpeed(s.sonic, speed / s.pitch);
  if (Uniform(s)) s.expectedOut += frames / speed;
  return WriteToSonic(s, at, frames);
}

// Gives Sonic the first `n` analysed chunks plus `tail` frames after them.
bool FeedWindow(SpeedyStream& s, int n, int tail) {
  const int chunks = n + (tail > 0 ? 1 : 0);
  if (chunks == 0) return true;
  if (tail > 0) s.weight[n] = 1.0f;
  WindowSpeeds(s, chunks, tail > 0 ? tail : s.hop);
  bool ok = true;
  for (int i = 0; i < chunks; ++i) {
    const int len = i == n ? tail : s.hop;
    ok = Feed(s, s.pending.data() + static_cast<size_t>(i) * s.hop * s.channels, len, s.chunkSpeed[i]) && ok;
  }
  const int used = n * s.hop + tail;
  DropFront(s, used);
  std::memmove(s.weight.data(), s.weight.data() + n, sizeof(float) * (s.analysed - n));
  s.analysed -= n;
  return ok;
}

}  // namespace

SpeedyStream* SpeedyCreateStream(int sampleRate, int channels) {
  if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8) return nullptr;
  auto* s = new SpeedyStream;
  s->sonic = sonicCreateStream(sampleRate, channels);
  if (!s->sonic) {
    delete s;
    return nullptr;
  }
  s->rate = sampleRate;
  s->channels = channels;
  s->hop = (sampleRate / 100) & ~1;
  // Without KISS FFT or libsamplerate there is no stream, as when they fail.
  const spatial::KissFunctions* kiss = spatial::Kiss();
  const spatial::SamplerateFunctions* src = spatial::Samplerate();
  s->fft = kiss ? kiss->kiss_fftr_alloc(2 * s->hop, 0, nullptr, nullptr) : nullptr;
  int err = 0;
  s->src = src ? src->src_new(SRC_SINC_FASTEST, channels, &err) : nullptr;
  s->staged.assign(static_cast<size_t>(4096) * channels, 0.0f);
  s->shorts.assign(static_cast<size_t>(kConvertFrames) * channels, 0);
  if (!s->fft || !s->src) {
    SpeedyDestroyStream(s);
    return nullptr;
  }
  const int n = 2 * s->hop;
  s->window.resize(n);
  for (int i = 0; i < n; ++i) s->window[i] = 0.5f - 0.5f * std::cos(2.0f * static_cast<float>(M_PI) * i / n);
  s->frame.assign(n, 0.0f);
  s->spectrum.resize(s->hop + 1);
  s->prevMag.assign(s->hop + 1, 0.0f);
  s->mag.assign(s->hop + 1, 0.0f);
  s->prevMono.assign(s->hop, 0.0f);
  // Room for a full window and a large write, so a writer on the audio
  // thread does not make the buffer grow.
  s->pending.resize(static_cast<size_t>(kWindowChunks + 1) * s->hop * channels + 16384u * channels);
  s->weight.assign(kWindowChunks + 2, 1.0f);
  s->chunkSpeed.assign(kWindowChunks + 2, 1.0f);
  return s;
}

void SpeedyDestroyStream(SpeedyStream* stream) {
  if (!stream) return;
  if (stream->sonic) sonicDestroyStream(stream->sonic);
  if (stream->fft) kiss_fftr_free(stream->fft);
  if (stream->src) spatial::Samplerate()->src_delete(stream->src);
  delete stream;
}

void SpeedySetNonlinearFactor(SpeedyStream* stream, float factor) {
  if (stream && std::isfinite(factor)) stream->nonlinear = std::clamp(factor, 0.0f, 1.0f);
}

float SpeedyGetNonlinearFactor(const SpeedyStream* stream) { return stream ? stream->nonlinear : 0.0f; }

void SpeedySetSpeed(SpeedyStream* stream, float speed) {
  if (!stream || !std::isfinite(speed) || speed <= 0.0f) return;
  stream->speed = speed;
  if (Uniform(*stream)) sonicSetSpeed(stream->sonic, speed / stream->pitch);
}

float SpeedyGetSpeed(const SpeedyStream* stream) { return stream ? stream->speed : 0.0f; }

void SpeedySetPitch(SpeedyStream* stream, float pitch) {
  if (!stream || !std::isfinite(pitch)) return;
  stream->pitch = std::clamp(pitch, 0.05f, 20.0f);
  if (Uniform(*stream)) sonicSetSpeed(stream->sonic, stream->speed / stream->pitch);
}

float SpeedyGetPitch(const SpeedyStream* stream) { return stream ? stream->pitch : 0.0f; }

bool SpeedyWriteFloat(SpeedyStream* stream, const float* samples, int frames) {
  if (!stream || frames < 0 || (frames > 0 && !samples)) return false;
  SpeedyStream& s = *stream;
  if (Uniform(s)) {
    // What waits from a nonlinear stretch goes first, at the new speed.
    bool ok = true;
    if (s.pendingFrames > 0) ok = Feed(s, s.pending.data(), s.pendingFrames, s.speed);
    s.pendingFrames = 0;
    s.analysed = 0;
    return Feed(s, samples, frames, s.speed) && ok;
  }
  bool ok = true;
  int done = 0;
  while (done < frames) {
    // Never more than the buffer holds: a window is fed before it can fill.
    const int room = static_cast<int>(s.pending.size() / s.channels) - s.pendingFrames;
    const int take = std::min(frames - done, room);
    std::memcpy(s.pending.data() + static_cast<size_t>(s.pendingFrames) * s.channels,
                samples + static_cast<size_t>(done) * s.channels, sizeof(float) * take * s.channels);
    s.pendingFrames += take;
    done += take;
    while ((s.analysed + 1) * s.hop <= s.pendingFrames) {
      s.weight[s.analysed] = AnalyseChunk(s, s.pending.data() + static_cast<size_t>(s.analysed) * s.hop * s.channels);
      ++s.analysed;
      if (s.analysed == kWindowChunks) ok = FeedWindow(s, kWindowChunks, 0) && ok;
    }
  }
  return ok;
}

bool SpeedyFlush(SpeedyStream* stream) {
  if (!stream) return false;
  SpeedyStream& s = *stream;
  bool ok = true;
  if (s.pendingFrames > 0) {
    if (Uniform(s)) {
      ok = Feed(s, s.pending.data(), s.pendingFrames, s.speed);
      s.pendingFrames = 0;
      s.analysed = 0;
    } else {
      ok = FeedWindow(s, s.analysed, s.pendingFrames - s.analysed * s.hop);
    }
  }
  s.flushed = true;
  return sonicFlushStream(s.sonic) != 0 && ok;
}

int SpeedyReadFloat(SpeedyStream* stream, float* out, int maxFrames) {
  if (!stream || !out || maxFrames <= 0) return 0;
  SpeedyStream& s = *stream;
  if (s.pitch == 1.0f && !s.srcUsed) {
    const int got = ReadFromSonic(s, out, maxFrames);
    s.readOut += got;
    return got;
  }
  s.srcUsed = true;
  int made = 0;
  for (int guard = 0; made < maxFrames && guard < 64; ++guard) {
    if (s.stagedOff >= s.stagedLen) {
      s.stagedOff = 0;
      s.stagedLen = ReadFromSonic(s, s.staged.data(), 4096);
    }
    const bool last = s.flushed && s.stagedLen == 0;
    if (s.stagedLen == 0 && !last) break;
    SRC_DATA d{};
    d.data_in = s.staged.data() + static_cast<size_t>(s.stagedOff) * s.channels;
    d.input_frames = s.stagedLen - s.stagedOff;
    d.data_out = out + static_cast<size_t>(made) * s.channels;
    d.output_frames = maxFrames - made;
    d.src_ratio = 1.0 / s.pitch;
    d.end_of_input = last ? 1 : 0;
    if (spatial::Samplerate()->src_process(s.src, &d) != 0) break;
    s.stagedOff += static_cast<int>(d.input_frames_used);
    s.readOut += d.input_frames_used / s.pitch;
    made += static_cast<int>(d.output_frames_gen);
    if (last && d.output_frames_gen == 0) break;
  }
  return made;
}

int SpeedyPendingFrames(const SpeedyStream* stream) { return stream ? stream->pendingFrames : 0; }
