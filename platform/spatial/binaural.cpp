/*
 * Loads a SOFA HRTF through libmysofa, resamples each measurement's two responses to the output
 * rate, puts each ear's delay in front, cuts the results into frame-sized partitions and stores
 * their spectra in an immutable HrtfData that effects share. Each BinauralEffect keeps a ring of
 * the last input spectra. Apply transforms the previous frame together with the current one into
 * that ring, picks the measurement nearest the direction, and RenderEar sums ring times filter for
 * each ear before an inverse FFT keeps the valid half. When the chosen measurement changes, the
 * old pair is rendered as well and crossfaded over the block.
 */
#include "platform/spatial/binaural.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "platform/spatial/dsp_libs.h"
#include "platform/spatial/fft.h"

namespace spatial {

namespace {

// Bounds that keep a malformed file from asking for unbounded memory.
constexpr unsigned kMaxMeasurements = 100000;
constexpr unsigned kMaxTaps = 65536;
constexpr int kMaxFrameSize = 4096;

// Guards g_hrtf_file, which SetHrtfFileForTesting writes and HrtfFile reads.
std::mutex g_file_mu;
std::string g_hrtf_file;

std::string HrtfFile() {
  std::lock_guard<std::mutex> lock(g_file_mu);
  return g_hrtf_file.empty() ? std::string(kDefaultHrtfFile) : g_hrtf_file;
}

// The HRTF at the output rate, split into partitions of one frame each and
// transformed: spectra[((m x 2 + ear) x partitions + p) x bins].
struct HrtfData {
  int frameSize = 0;
  int bins = 0;
  int partitions = 0;
  int measurements = 0;
  std::vector<Vector3> directions;  // unit vectors, in the SOFA frame
  std::vector<Bin> spectra;

  // Each measurement, ear and partition holds one run of bins. Example with partitions 3 and bins
  // 513: Offset(1, 1, 2) = ((1·2+1)·3+2)·513 = 5643.
  size_t Offset(int m, int ear, int p) const {
    return ((static_cast<size_t>(m) * 2 + ear) * partitions + p) * bins;
  }
  const Bin* Spectrum(int m, int ear, int p) const { return spectra.data() + Offset(m, ear, p); }
};

struct MysofaCloser {
  void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

// One measurement's two ears, resampled; amplitudes scaled by the rate ratio
// so the filters keep their gain at any output rate.
bool Resample(const float* left, const float* right, int taps, double ratio, std::vector<float>* outLeft,
              std::vector<float>* outRight) {
  // Interleaved as two-channel frames, so one src_simple call resamples both ears at the same
  // phase.
  std::vector<float> in(static_cast<size_t>(taps) * 2);
  for (int i = 0; i < taps; ++i) {
    in[2 * static_cast<size_t>(i)] = left[i];
    in[2 * static_cast<size_t>(i) + 1] = right[i];
  }
  // Room for ceil(taps·ratio) plus one frame. Example: 200 taps at 48000/44100 give 217.7, so 218
  // + 1 = 219 frames.
  const long capacity = static_cast<long>(std::ceil(taps * ratio)) + 1;
  std::vector<float> out(static_cast<size_t>(capacity) * 2);
  SRC_DATA d{};
  d.data_in = in.data();
  d.data_out = out.data();
  d.input_frames = taps;
  d.output_frames = capacity;
  d.src_ratio = ratio;
  d.end_of_input = 1;
  const SamplerateFunctions* src = Samplerate();
  // Fails when libsamplerate could not be loaded or when it reports an error.
  if (!src || src->src_simple(&d, SRC_SINC_MEDIUM_QUALITY, 2) != 0) return false;
  const float gain = static_cast<float>(1.0 / ratio);
  // output_frames_gen may be smaller than capacity, so the results take its length.
  outLeft->resize(static_cast<size_t>(d.output_frames_gen));
  outRight->resize(static_cast<size_t>(d.output_frames_gen));
  for (long i = 0; i < d.output_frames_gen; ++i) {
    (*outLeft)[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i)] * gain;
    (*outRight)[static_cast<size_t>(i)] = out[2 * static_cast<size_t>(i) + 1] * gain;
  }
  return true;
}

// The engine's frame (-z ahead, +x right, +y up) in SOFA's (+x ahead, +y
// left, +z up).
Vector3 ToSofa(Vector3 d) { return Vector3{-d.z, -d.x, d.y}; }

// Returns the measurement with the largest dot product, which is the smallest angle. Ties keep the
// lower index. Measurements stored as zero vectors score 0.
int Nearest(const HrtfData& h, Vector3 direction) {
  Vector3 d = ToSofa(direction);
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The negated test also catches NaN; a zero or invalid direction becomes straight ahead (SOFA
  // +x).
  if (!(len > 1e-6f)) d = Vector3{1.0f, 0.0f, 0.0f};
  int best = 0;
  // Every dot product of unit vectors is at least -1, so the first measurement always replaces
  // this.
  float best_dot = -2.0f;
  for (int m = 0; m < h.measurements; ++m) {
    const Vector3& v = h.directions[static_cast<size_t>(m)];
    const float dot = v.x * d.x + v.y * d.y + v.z * d.z;
    if (dot > best_dot) {
      best_dot = dot;
      best = m;
    }
  }
  return best;
}

}  // namespace

struct Context {
  SpatialLogCallback log = nullptr;
  void Log(int level, const std::string& text) const {
    if (log) log(level, text.c_str());
  }
};

// Holds the data through a shared_ptr, so effects keep it after the Hrtf is released.
struct Hrtf {
  std::shared_ptr<const HrtfData> data;
};

struct BinauralEffect {
  std::shared_ptr<const HrtfData> hrtf;
  std::unique_ptr<RealFft> fft;
  int frameSize = 0;
  int bins = 0;
  int partitions = 0;
  std::vector<Bin> history;  // input spectra, newest at head
  // The ring slot the next Apply writes; during rendering it holds the newest spectrum.
  int head = 0;
  // The number of ring slots holding input since creation or Reset, at most partitions.
  int filled = 0;
  std::vector<float> previous;  // the last input frame (overlap-save)
  std::vector<float> time;
  std::vector<float> rendered;
  std::vector<Bin> acc;
  std::vector<float> fadeLeft, fadeRight;
  // The measurement rendered in the last block; -1 means none, so no fade is done.
  int current = -1;
  Vector3 lastDirection{0.0f, 0.0f, 0.0f};
  // Caches Nearest for lastDirection; -1 forces a lookup.
  int lastNearest = -1;

  // Partition j of the filter meets the input spectrum from j frames ago. Example with partitions
  // 4 and head 1: j = 0, 1, 2 read slots 1, 0, 3. Writes frameSize samples to out.
  void RenderEar(int m, int ear, float* out) {
    std::fill(acc.begin(), acc.end(), Bin{0.0f, 0.0f});
    for (int j = 0; j < filled; ++j) {
      const int k = (head - j + partitions) % partitions;
      MultiplyAccumulate(history.data() + static_cast<size_t>(k) * bins, hrtf->Spectrum(m, ear, j), acc.data(), bins);
    }
    fft->Inverse(acc.data(), rendered.data());
    // Overlap-save: the second half is the linear convolution.
    std::copy(rendered.begin() + frameSize, rendered.end(), out);
  }
};

// Allocates with nothrow, so a failure is reported as a code instead of an exception.
int iplContextCreate(SpatialLogCallback log, Context** context) {
  if (!context) return kSpatialFailure;
  *context = new (std::nothrow) Context{log};
  return *context ? kSpatialOk : kSpatialOutOfMemory;
}

void iplContextRelease(Context** context) {
  if (!context) return;
  delete *context;
  *context = nullptr;
}

// The frame size must be even and from 2 to 4096; the rate must be from 1000 to 768000 Hz.
int iplHRTFCreate(Context* context, int sampleRate, int frameSize, Hrtf** hrtf) {
  if (!context || !hrtf || sampleRate < 1000 || sampleRate > 768000 || frameSize < 2 || frameSize > kMaxFrameSize ||
      frameSize % 2 != 0)
    return kSpatialFailure;
  *hrtf = nullptr;
  const std::string path = HrtfFile();
  try {
    int err = 0;
    std::unique_ptr<MYSOFA_HRTF, MysofaCloser> sofa(mysofa_load(path.c_str(), &err));
    if (!sofa || err != MYSOFA_OK) {
      context->Log(2, fmt::format("Cannot read the HRTF file {} (libmysofa error {}).", path, err));
      return kSpatialInitialization;
    }
    // A failed check is folded into `shaped` below rather than returned at once.
    err = mysofa_check(sofa.get());
    MYSOFA_HRTF& s = *sofa;
    const unsigned m_count = s.M, taps = s.N;
    // Needs two receivers (ears), three coordinates per position, an IR array of exactly M·2·N
    // values, M·3 positions and a positive sampling rate.
    const bool shaped = err == MYSOFA_OK && s.R == 2 && s.C == 3 && m_count > 0 && m_count <= kMaxMeasurements &&
                        taps > 0 && taps <= kMaxTaps && s.DataIR.values &&
                        s.DataIR.elements == m_count * 2 * taps && s.SourcePosition.values &&
                        s.SourcePosition.elements == m_count * 3 && s.DataSamplingRate.values &&
                        s.DataSamplingRate.elements >= 1 && s.DataSamplingRate.values[0] > 0.0f;
    if (!shaped) {
      context->Log(2, fmt::format("The HRTF file {} holds no usable two-ear impulse responses (libmysofa error {}).",
                                  path, err));
      return kSpatialInitialization;
    }
    // Makes SourcePosition hold x, y, z, so the directions below can be normalised.
    mysofa_tocartesian(sofa.get());
    const double file_rate = s.DataSamplingRate.values[0];
    const double ratio = sampleRate / file_rate;
    // Delays are either one per measurement and ear or one shared pair; any other shape means no
    // delay.
    const bool per_measurement_delay = s.DataDelay.values && s.DataDelay.elements == m_count * 2;
    const bool shared_delay = s.DataDelay.values && s.DataDelay.elements == 2;

    // The responses at the output rate, each ear's delay put in front.
    std::vector<std::vector<float>> irs(static_cast<size_t>(m_count) * 2);
    size_t longest = 0;
    std::vector<float> left, right;
    for (unsigned m = 0; m < m_count; ++m) {
      const float* l = s.DataIR.values + static_cast<size_t>(m) * 2 * taps;
      const float* r = l + taps;
      if (ratio == 1.0) {
        left.assign(l, l + taps);
        right.assign(r, r + taps);
      } else if (!Resample(l, r, static_cast<int>(taps), ratio, &left, &right)) {
        context->Log(2, "Resampling the HRTF failed.");
        return kSpatialInitialization;
      }
      for (int ear = 0; ear < 2; ++ear) {
        float delay = 0.0f;
        if (per_measurement_delay) delay = s.DataDelay.values[static_cast<size_t>(m) * 2 + ear];
        else if (shared_delay) delay = s.DataDelay.values[ear];
        // The delay is in file-rate samples, scaled to output samples and clamped to at most one
        // second; a non-finite delay counts as 0. Example: a delay of 10 at ratio 2 puts 20 zeros
        // in front.
        const double samples = std::isfinite(delay) ? std::clamp(delay * ratio, 0.0, double(sampleRate)) : 0.0;
        const size_t shift = static_cast<size_t>(std::lround(samples));
        std::vector<float>& ir = irs[static_cast<size_t>(m) * 2 + ear];
        const std::vector<float>& src = ear == 0 ? left : right;
        ir.assign(shift, 0.0f);
        ir.insert(ir.end(), src.begin(), src.end());
        longest = std::max(longest, ir.size());
      }
    }

    auto data = std::make_shared<HrtfData>();
    data->frameSize = frameSize;
    // A real FFT of 2·frameSize points gives frameSize+1 bins.
    data->bins = frameSize + 1;
    // Example: a longest response of 300 samples with frameSize 256 gives 2 partitions.
    data->partitions = static_cast<int>((longest + frameSize - 1) / frameSize);
    data->measurements = static_cast<int>(m_count);
    data->directions.resize(m_count);
    for (unsigned m = 0; m < m_count; ++m) {
      Vector3 v{s.SourcePosition.values[3 * m], s.SourcePosition.values[3 * m + 1], s.SourcePosition.values[3 * m + 2]};
      const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      data->directions[m] = len > 1e-6f ? Vector3{v.x / len, v.y / len, v.z / len} : Vector3{0.0f, 0.0f, 0.0f};
    }
    data->spectra.resize(static_cast<size_t>(m_count) * 2 * data->partitions * data->bins);
    // Each partition is zero-padded to twice its length, so its product with a two-frame input
    // spectrum holds a linear convolution in the second half.
    RealFft fft(2 * frameSize);
    if (!fft.Valid()) return kSpatialOutOfMemory;
    std::vector<float> block(static_cast<size_t>(2 * frameSize));
    for (unsigned m = 0; m < m_count; ++m) {
      for (int ear = 0; ear < 2; ++ear) {
        const std::vector<float>& ir = irs[static_cast<size_t>(m) * 2 + ear];
        for (int p = 0; p < data->partitions; ++p) {
          std::fill(block.begin(), block.end(), 0.0f);
          const size_t from = static_cast<size_t>(p) * frameSize;
          for (size_t i = from; i < ir.size() && i < from + frameSize; ++i) block[i - from] = ir[i];
          fft.Forward(block.data(), data->spectra.data() + data->Offset(static_cast<int>(m), ear, p));
        }
      }
    }
    *hrtf = new Hrtf{std::move(data)};
    return kSpatialOk;
  } catch (const std::bad_alloc&) {
    context->Log(2, "Out of memory while reading the HRTF.");
    return kSpatialOutOfMemory;
  }
}

void iplHRTFRelease(Hrtf** hrtf) {
  if (!hrtf) return;
  delete *hrtf;
  *hrtf = nullptr;
}

int iplBinauralEffectCreate(Context* context, int sampleRate, int frameSize, Hrtf* hrtf, BinauralEffect** effect) {
  // The frame size must equal the HRTF's, because the partitions were cut at that size.
  if (!context || !hrtf || !hrtf->data || !effect || sampleRate <= 0 || frameSize != hrtf->data->frameSize)
    return kSpatialFailure;
  *effect = nullptr;
  try {
    // Held in a unique_ptr until the end, so each early return frees what was built.
    auto e = std::make_unique<BinauralEffect>();
    e->hrtf = hrtf->data;
    e->frameSize = frameSize;
    e->bins = hrtf->data->bins;
    e->partitions = hrtf->data->partitions;
    e->fft = std::make_unique<RealFft>(2 * frameSize);
    if (!e->fft->Valid()) return kSpatialOutOfMemory;
    e->history.assign(static_cast<size_t>(e->partitions) * e->bins, Bin{0.0f, 0.0f});
    e->previous.assign(static_cast<size_t>(frameSize), 0.0f);
    e->time.assign(static_cast<size_t>(2 * frameSize), 0.0f);
    e->rendered.assign(static_cast<size_t>(2 * frameSize), 0.0f);
    e->acc.assign(static_cast<size_t>(e->bins), Bin{0.0f, 0.0f});
    e->fadeLeft.assign(static_cast<size_t>(frameSize), 0.0f);
    e->fadeRight.assign(static_cast<size_t>(frameSize), 0.0f);
    *effect = e.release();
    return kSpatialOk;
  } catch (const std::bad_alloc&) {
    context->Log(2, "Out of memory while creating a binaural effect.");
    return kSpatialOutOfMemory;
  }
}

void iplBinauralEffectRelease(BinauralEffect** effect) {
  if (!effect) return;
  delete *effect;
  *effect = nullptr;
}

// The ring keeps its old contents, but filled = 0 means RenderEar reads only slots written again.
// current = -1 skips the fade on the next block, and lastNearest is kept.
void iplBinauralEffectReset(BinauralEffect* e) {
  if (!e) return;
  e->filled = 0;
  e->head = 0;
  e->current = -1;
  std::fill(e->previous.begin(), e->previous.end(), 0.0f);
}

void iplBinauralEffectApply(BinauralEffect* e, Vector3 direction, const float* in, float* outLeft, float* outRight) {
  if (!e || !in || !outLeft || !outRight) return;
  const int n = e->frameSize;
  // time holds the previous frame and then the current one, and previous takes the current frame
  // for the next call.
  std::copy(e->previous.begin(), e->previous.end(), e->time.begin());
  std::copy(in, in + n, e->time.begin() + n);
  std::copy(in, in + n, e->previous.begin());
  e->fft->Forward(e->time.data(), e->history.data() + static_cast<size_t>(e->head) * e->bins);
  // filled grows only until it reaches partitions, after which the ring wraps.
  e->filled = std::min(e->filled + 1, e->partitions);

  // Nearest runs only when the direction differs exactly from the last one, or on the first call.
  if (e->lastNearest < 0 || direction.x != e->lastDirection.x || direction.y != e->lastDirection.y ||
      direction.z != e->lastDirection.z) {
    e->lastNearest = Nearest(*e->hrtf, direction);
    e->lastDirection = direction;
  }
  const int next = e->lastNearest;
  e->RenderEar(next, 0, outLeft);
  e->RenderEar(next, 1, outRight);
  if (e->current >= 0 && e->current != next) {
    // A jump between measured pairs would click: fade over the block.
    e->RenderEar(e->current, 0, e->fadeLeft.data());
    e->RenderEar(e->current, 1, e->fadeRight.data());
    for (int i = 0; i < n; ++i) {
      // t runs from 1/n to 1, so the last sample is wholly the new pair. Example with n = 4: 0.25,
      // 0.5, 0.75, 1.
      const float t = static_cast<float>(i + 1) / static_cast<float>(n);
      outLeft[i] = e->fadeLeft[static_cast<size_t>(i)] + (outLeft[i] - e->fadeLeft[static_cast<size_t>(i)]) * t;
      outRight[i] = e->fadeRight[static_cast<size_t>(i)] + (outRight[i] - e->fadeRight[static_cast<size_t>(i)]) * t;
    }
  }
  e->current = next;
  // Advanced only after rendering, so RenderEar sees head as the newest slot.
  e->head = (e->head + 1) % e->partitions;
}

// An empty path makes HrtfFile return kDefaultHrtfFile again.
void SetHrtfFileForTesting(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_file_mu);
  g_hrtf_file = path;
}

}  // namespace spatial
