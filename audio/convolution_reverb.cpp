#include "audio/convolution_reverb.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "base/file_names.h"
#include "core/speech_queue.h"
#include "core/translate.h"
#include "platform/audiolib/bass.h"

using spatial::Bin;

struct ConvolutionReverb::Response {
  std::wstring path;
  int rate = 0;
  int channels = 0;
  long long frames = 0;
  int partitions = 0;               // length in head blocks
  int head = 0;                     // head blocks in use, up to where the tail starts
  int tail = 0;                     // tail blocks
  int tailBlock = 0;                // frames in each, a power of two
  int tailBins = 0;
  int tailStride = 0;               // floats from a spectrum's real parts to its imaginary parts
  std::unique_ptr<spatial::RealFft> tailFft;  // the worker's plan
  // Spectra of 2 x stride floats (real parts, then imaginary parts, zero
  // past the last bin).
  std::vector<float> irL, irR;        // head spectra
  std::vector<float> delayL, delayR;  // the spectra of past input blocks, same shape
  std::vector<float> tailIrL, tailIrR;        // tail spectra
  std::vector<float> tailDelayL, tailDelayR;  // same shape
};

namespace {

constexpr int kBins = ConvolutionReverb::kFftSize / 2 + 1;
constexpr int kMaxTailBlock = ConvolutionReverb::kMaxTailBlock;

// Floats between a spectrum's real and imaginary parts: room for `bins`
// rounded up to whole 64-byte lines.
constexpr int StrideFor(int bins) { return (bins + 15) / 16 * 16; }
constexpr int kStride = StrideFor(kBins);

void Split(const Bin* in, int bins, int stride, float* out) {
  for (int i = 0; i < bins; ++i) {
    out[i] = in[i].re;
    out[stride + i] = in[i].im;
  }
}

void Join(const float* in, int bins, int stride, Bin* out) {
  for (int i = 0; i < bins; ++i) out[i] = Bin{in[i], in[stride + i]};
}

// acc = the sum over j < count of delay[(newest - j) mod slots] x ir[j]:
// spectra of 2 x stride floats, bins rounded up to 8 (the padding is zero).
// Bins go in chunks that stay in the first-level cache while every product
// adds to them; each bin's sum is in the order of j, the first product
// setting it. Built for AVX2 beside the plain x86-64 code where the
// compiler can: the same sums, eight bins a step.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void SumOfProducts(const float* __restrict delay, int slots, int newest, int count, const float* __restrict ir,
                   int stride, int bins, float* __restrict acc) {
  constexpr int kChunk = 2048;
  const int rounded = (bins + 7) / 8 * 8;
  for (int from = 0; from < rounded; from += kChunk) {
    const int n = std::min(kChunk, rounded - from);
    float* __restrict ar = acc + from;
    float* __restrict ai = acc + stride + from;
    for (int j = 0; j < count; ++j) {
      const int k = (newest - j + slots) % slots;
      const float* __restrict xr = delay + static_cast<size_t>(k) * 2 * stride + from;
      const float* __restrict xi = xr + stride;
      const float* __restrict hr = ir + static_cast<size_t>(j) * 2 * stride + from;
      const float* __restrict hi = hr + stride;
      if (j == 0) {
        for (int i = 0; i < n; ++i) {
          ar[i] = xr[i] * hr[i] - xi[i] * hi[i];
          ai[i] = xr[i] * hi[i] + xi[i] * hr[i];
        }
      } else {
        for (int i = 0; i < n; ++i) {
          ar[i] += xr[i] * hr[i] - xi[i] * hi[i];
          ai[i] += xr[i] * hi[i] + xi[i] * hr[i];
        }
      }
    }
  }
}

// The response's frames [from, from + size) of one channel, zero-padded to
// the transform's size, transformed into the split spectrum `out`.
void TransformPiece(const spatial::RealFft& fft, const std::vector<float>& samples, int channels, int c,
                    long long frames, long long from, int size, std::vector<float>& block, std::vector<Bin>& bins,
                    int stride, float* out) {
  std::fill(block.begin(), block.end(), 0.0f);
  for (int i = 0; i < size && from + i < frames; ++i)
    block[static_cast<size_t>(i)] = samples[static_cast<size_t>((from + i) * channels + c)];
  fft.Forward(block.data(), bins.data());
  Split(bins.data(), fft.Bins(), stride, out);
}

// The whole file as interleaved float at its own rate; false past the bounds.
bool DecodeImpulseResponse(const std::wstring& path, const std::atomic<bool>* stop, std::vector<float>* samples,
                           int* channels, int* rate) {
  const HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                          BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  if (!s) return false;
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(s, &info) || info.chans == 0 || info.freq == 0) {
    BASS_StreamFree(s);
    return false;
  }
  const long long max_frames = static_cast<long long>(ConvolutionReverb::kMaxSeconds * info.freq);
  const long long frame_bytes = static_cast<long long>(info.chans) * sizeof(float);
  std::vector<float> chunk(static_cast<size_t>(8192) * info.chans);
  bool ok = true;
  samples->clear();
  // Counted as decoded: a container's length is an estimate for some formats.
  while (true) {
    if (stop && stop->load()) {
      ok = false;
      break;
    }
    const DWORD got =
        BASS_ChannelGetData(s, chunk.data(), static_cast<DWORD>(chunk.size() * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == static_cast<DWORD>(-1) || got == 0) break;
    samples->insert(samples->end(), chunk.begin(), chunk.begin() + got / sizeof(float));
    const long long frames = static_cast<long long>(samples->size()) / info.chans;
    if (frames > max_frames || frames * frame_bytes > ConvolutionReverb::kMaxDecodedBytes) {
      ok = false;
      break;
    }
  }
  BASS_StreamFree(s);
  samples->resize(samples->size() - samples->size() % info.chans);
  if (!ok || samples->empty()) return false;
  *channels = static_cast<int>(info.chans);
  *rate = static_cast<int>(info.freq);
  return true;
}

// The worker that loads start-up and later files off the window's thread.
struct BackgroundLoader {
  std::mutex mu;
  std::wstring pending;
  bool has_pending = false;
  bool running = false;
  std::thread worker;
  std::atomic<bool> stop{false};
  ~BackgroundLoader() {
    stop.store(true);
    if (worker.joinable()) worker.join();
  }
};

BackgroundLoader& Loader() {
  static BackgroundLoader loader;
  return loader;
}

}  // namespace

ConvolutionReverb::ConvolutionReverb()
    : fft_(kFftSize),
      inputL_(kPartitionSize),
      inputR_(kPartitionSize),
      time_(spatial::MakeAligned<float>(kFftSize)),
      spectrum_(spatial::MakeAligned<Bin>(kBins)),
      acc_(2 * kStride, 0.0f),
      overlapL_(kFftSize),
      overlapR_(kFftSize),
      tailTime_(spatial::MakeAligned<float>(2 * kMaxTailBlock)),
      tailSpectrum_(spatial::MakeAligned<Bin>(kMaxTailBlock + 1)),
      tailAcc_(2 * static_cast<size_t>(StrideFor(kMaxTailBlock + 1)), 0.0f) {
  for (int side = 0; side < 2; ++side) {
    tailIn_[side].assign(kMaxTailBlock, 0.0f);
    tailOut_[0][side].assign(kMaxTailBlock, 0.0f);
    tailOut_[1][side].assign(kMaxTailBlock, 0.0f);
    tailJobIn_[side].assign(kMaxTailBlock, 0.0f);
    tailOverlap_[side].assign(kMaxTailBlock, 0.0f);
  }
}

// Per output frame the head costs a product per head block and the tail one
// per tail block (plus its transforms, a little more per frame for a longer
// block): the block near the square root of half the length times the head
// block does the least.
int ConvolutionReverb::TailBlockFor(long long frames) {
  int best = 4096;
  double bestCost = 1e300;
  for (int block = 4096; block <= kMaxTailBlock; block *= 2) {
    const double head = static_cast<double>(TailStart(block)) / kPartitionSize;
    const double tail = frames > TailStart(block) ? std::ceil(static_cast<double>(frames - TailStart(block)) / block) : 0;
    const double cost = std::min(head, std::ceil(static_cast<double>(frames) / kPartitionSize)) + tail +
                        0.5 * std::log2(2.0 * block);
    if (cost < bestCost) {
      bestCost = cost;
      best = block;
    }
  }
  return best;
}

ConvolutionReverb::~ConvolutionReverb() {
  {
    std::lock_guard<std::mutex> job(jobMu_);
    quit_ = true;
  }
  jobCv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ConvolutionReverb::StartWorker() {
  if (worker_.joinable()) return;
  worker_ = std::thread([this] { WorkerLoop(); });
}

void ConvolutionReverb::WorkerLoop() {
  std::unique_lock<std::mutex> job(jobMu_);
  while (true) {
    jobCv_.wait(job, [this] { return jobReady_ || quit_; });
    if (quit_) return;
    jobReady_ = false;
    jobBusy_ = true;
    job.unlock();
    RunTail();
    job.lock();
    jobBusy_ = false;
    jobCv_.notify_all();
  }
}

// The worker has a tail block's time for each job; past that (a machine too
// busy, or a run faster than real time) the mixer waits rather than play a
// tail that is not there.
void ConvolutionReverb::WaitTail() {
  std::unique_lock<std::mutex> job(jobMu_);
  jobCv_.wait(job, [this] { return !jobReady_ && !jobBusy_; });
}

void ConvolutionReverb::HandTail() {
  {
    std::lock_guard<std::mutex> job(jobMu_);
    const size_t n = static_cast<size_t>(response_->tailBlock);
    for (int side = 0; side < 2; ++side) std::copy_n(tailIn_[side].begin(), n, tailJobIn_[side].begin());
    tailBack_ = 1 - tailFront_;
    jobReady_ = true;
  }
  jobCv_.notify_all();
}

void ConvolutionReverb::RunTail() {
  Response& r = *response_;
  const int p = r.tail;
  const int block = r.tailBlock;
  const int bins = r.tailBins;
  const int stride = r.tailStride;
  float* time = tailTime_.get();
  tailDelayFilled_ = std::min(tailDelayFilled_ + 1, p);
  for (int side = 0; side < 2; ++side) {
    std::vector<float>& delay = side == 0 ? r.tailDelayL : r.tailDelayR;
    const std::vector<float>& ir = side == 0 ? r.tailIrL : r.tailIrR;
    std::copy_n(tailJobIn_[side].begin(), block, time);
    std::fill_n(time + block, block, 0.0f);
    r.tailFft->Forward(time, tailSpectrum_.get());
    Split(tailSpectrum_.get(), bins, stride, delay.data() + static_cast<size_t>(tailDelayPos_) * 2 * stride);
    SumOfProducts(delay.data(), p, tailDelayPos_, tailDelayFilled_, ir.data(), stride, bins, tailAcc_.data());
    Join(tailAcc_.data(), bins, stride, tailSpectrum_.get());
    r.tailFft->Inverse(tailSpectrum_.get(), time);
    std::vector<float>& out = tailOut_[tailBack_][side];
    std::vector<float>& overlap = tailOverlap_[side];
    for (int k = 0; k < block; ++k) out[static_cast<size_t>(k)] = overlap[static_cast<size_t>(k)] + time[k];
    std::copy_n(time + block, block, overlap.begin());
  }
  tailDelayPos_ = (tailDelayPos_ + 1) % p;
}

bool ConvolutionReverb::LoadImpulseResponse(const std::wstring& path) { return LoadImpulseResponseFor(path, nullptr); }

bool ConvolutionReverb::LoadImpulseResponseFor(const std::wstring& path, const std::atomic<bool>* stop) {
  try {
    std::vector<float> samples;
    int channels = 0, rate = 0;
    if (!DecodeImpulseResponse(path, stop, &samples, &channels, &rate)) return false;
    auto r = std::make_unique<Response>();
    r->path = path;
    r->rate = rate;
    r->channels = channels;
    r->frames = static_cast<long long>(samples.size()) / channels;
    r->partitions = static_cast<int>((r->frames + kPartitionSize - 1) / kPartitionSize);
    r->tailBlock = TailBlockFor(r->frames);
    r->tailBins = r->tailBlock + 1;
    r->tailStride = StrideFor(r->tailBins);
    const int tailStart = TailStart(r->tailBlock);
    r->head = std::min(r->partitions, tailStart / kPartitionSize);
    r->tail = r->frames > tailStart ? static_cast<int>((r->frames - tailStart + r->tailBlock - 1) / r->tailBlock) : 0;
    const size_t cells = static_cast<size_t>(r->head) * 2 * kStride;
    r->irL.assign(cells, 0.0f);
    r->irR.assign(cells, 0.0f);
    r->delayL.assign(cells, 0.0f);
    r->delayR.assign(cells, 0.0f);
    const size_t tailCells = static_cast<size_t>(r->tail) * 2 * r->tailStride;
    r->tailIrL.assign(tailCells, 0.0f);
    r->tailIrR.assign(tailCells, 0.0f);
    r->tailDelayL.assign(tailCells, 0.0f);
    r->tailDelayR.assign(tailCells, 0.0f);
    // The loader's own plans: plans hold scratch space.
    spatial::RealFft fft(kFftSize);
    r->tailFft = std::make_unique<spatial::RealFft>(2 * r->tailBlock);
    const spatial::RealFft& tailFft = *r->tailFft;
    if (!fft.Valid() || !tailFft.Valid()) return false;
    std::vector<float> block(kFftSize);
    std::vector<float> tailBlock(2 * static_cast<size_t>(r->tailBlock));
    std::vector<Bin> bins(static_cast<size_t>(r->tailBins));
    const int right = channels >= 2 ? 1 : 0;
    for (int side = 0; side < 2; ++side) {
      const int c = side == 0 ? 0 : right;
      float* head = (side == 0 ? r->irL : r->irR).data();
      for (int t = 0; t < r->head; ++t)
        TransformPiece(fft, samples, channels, c, r->frames, static_cast<long long>(t) * kPartitionSize,
                       kPartitionSize, block, bins, kStride, head + static_cast<size_t>(t) * 2 * kStride);
      float* tail = (side == 0 ? r->tailIrL : r->tailIrR).data();
      for (int t = 0; t < r->tail; ++t)
        TransformPiece(tailFft, samples, channels, c, r->frames,
                       tailStart + static_cast<long long>(t) * r->tailBlock, r->tailBlock, tailBlock, bins,
                       r->tailStride, tail + static_cast<size_t>(t) * 2 * r->tailStride);
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
      StartWorker();
      WaitTail();  // the worker reads the response it was handed
      std::swap(response_, r);
      ready_ = false;
      ClearState();
      irLoaded_.store(true);
    }
    // The old response goes here, off the mixer and outside the lock.
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ConvolutionReverb::Prepare(int sampleRate) {
  std::lock_guard<std::mutex> lock(lock_);
  sampleRate_ = sampleRate;
  ClearState();
  ready_ = response_ != nullptr;
  return true;
}

bool ConvolutionReverb::IsReady() {
  std::lock_guard<std::mutex> lock(lock_);
  return ready_;
}

int ConvolutionReverb::PartitionCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return response_ ? response_->partitions : 0;
}

std::wstring ConvolutionReverb::ImpulseResponsePath() {
  std::lock_guard<std::mutex> lock(lock_);
  return response_ ? response_->path : std::wstring();
}

void ConvolutionReverb::ClearState() {
  WaitTail();
  for (int side = 0; side < 2; ++side) {
    std::fill(tailIn_[side].begin(), tailIn_[side].end(), 0.0f);
    std::fill(tailOut_[0][side].begin(), tailOut_[0][side].end(), 0.0f);
    std::fill(tailOut_[1][side].begin(), tailOut_[1][side].end(), 0.0f);
    std::fill(tailOverlap_[side].begin(), tailOverlap_[side].end(), 0.0f);
  }
  tailFront_ = 0;
  tailPos_ = 0;
  headSteps_ = 0;
  tailHanded_ = false;
  tailDelayPos_ = 0;
  tailDelayFilled_ = 0;
  std::fill(inputL_.begin(), inputL_.end(), 0.0f);
  std::fill(inputR_.begin(), inputR_.end(), 0.0f);
  std::fill(overlapL_.begin(), overlapL_.end(), 0.0f);
  std::fill(overlapR_.begin(), overlapR_.end(), 0.0f);
  inputFill_ = 0;
  delayPos_ = 0;
  delayFilled_ = 0;  // older delay-line entries are never read again
}

bool ConvolutionReverb::Process(float* buffer, int frames, int sampleRate) {
  if (!buffer || frames <= 0) return true;
  std::unique_lock<std::mutex> lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  if (resetPending_.exchange(false)) ClearState();
  if (!response_ || response_->partitions == 0) return true;
  if (!ready_) {
    sampleRate_ = sampleRate;
    ClearState();
    ready_ = true;
  }
  const float m = mixPercent_ / 100.0f;
  const float dry = 1.0f - m;
  const float g = std::pow(10.0f, gainDb_ / 20.0f);
  // Runs up to the end of the head block: the tail's results are played in
  // step with it (a tail block is a whole number of head blocks).
  for (int i = 0; i < frames;) {
    const int run = std::min(frames - i, kPartitionSize - inputFill_);
    float* f = buffer + 2 * static_cast<size_t>(i);
    float* inL = inputL_.data() + inputFill_;
    float* inR = inputR_.data() + inputFill_;
    const float* wetL = overlapL_.data() + inputFill_;
    const float* wetR = overlapR_.data() + inputFill_;
    const float* tailL = tailOut_[tailFront_][0].data() + tailPos_;
    const float* tailR = tailOut_[tailFront_][1].data() + tailPos_;
    for (int k = 0; k < run; ++k) {
      const float l = f[2 * k], r = f[2 * k + 1];
      inL[k] = l;
      inR[k] = r;
      f[2 * k] = g * (wetL[k] + tailL[k]) * m + l * dry;
      f[2 * k + 1] = g * (wetR[k] + tailR[k]) * m + r * dry;
    }
    i += run;
    inputFill_ += run;
    tailPos_ += run;
    if (inputFill_ == kPartitionSize) {
      BlockStep();
      inputFill_ = 0;
    }
  }
  return true;
}

void ConvolutionReverb::BlockStep() {
  Response& r = *response_;
  const int p = r.head;
  delayFilled_ = std::min(delayFilled_ + 1, p);
  float* time = time_.get();
  for (int side = 0; side < 2; ++side) {
    const std::vector<float>& input = side == 0 ? inputL_ : inputR_;
    std::vector<float>& delay = side == 0 ? r.delayL : r.delayR;
    const std::vector<float>& ir = side == 0 ? r.irL : r.irR;
    std::vector<float>& overlap = side == 0 ? overlapL_ : overlapR_;
    std::copy(input.begin(), input.end(), time);
    std::fill(time + kPartitionSize, time + kFftSize, 0.0f);
    fft_.Forward(time, spectrum_.get());
    Split(spectrum_.get(), kBins, kStride, delay.data() + static_cast<size_t>(delayPos_) * 2 * kStride);
    SumOfProducts(delay.data(), p, delayPos_, delayFilled_, ir.data(), kStride, kBins, acc_.data());
    Join(acc_.data(), kBins, kStride, spectrum_.get());
    fft_.Inverse(spectrum_.get(), time);
    for (int k = 0; k < kPartitionSize; ++k)
      overlap[static_cast<size_t>(k)] = overlap[static_cast<size_t>(k + kPartitionSize)] + time[k];
    std::copy(time + kPartitionSize, time + kFftSize, overlap.begin() + kPartitionSize);
  }
  delayPos_ = (delayPos_ + 1) % p;
  if (r.tail == 0) {
    tailPos_ = 0;  // its buffers stay silent
    return;
  }
  // The head block joins the tail block being gathered; a full one goes to
  // the worker, once the last one's result is in and starts playing.
  for (int side = 0; side < 2; ++side) {
    const std::vector<float>& input = side == 0 ? inputL_ : inputR_;
    std::copy(input.begin(), input.end(), tailIn_[side].begin() + static_cast<size_t>(headSteps_) * kPartitionSize);
  }
  if (++headSteps_ < r.tailBlock / kPartitionSize) return;
  headSteps_ = 0;
  WaitTail();
  if (tailHanded_) tailFront_ = tailBack_;
  tailPos_ = 0;
  HandTail();
  tailHanded_ = true;
}

ConvolutionReverb* GetConvolutionReverb() {
  // Never freed: the mixer may hold it at any time.
  static ConvolutionReverb* const instance = new ConvolutionReverb();
  return instance;
}

void LoadImpulseResponseInBackground(const std::wstring& path) {
  BackgroundLoader& l = Loader();
  std::lock_guard<std::mutex> lock(l.mu);
  l.pending = path;
  l.has_pending = true;
  if (l.running) return;
  if (l.worker.joinable()) l.worker.join();  // it has finished: running is off
  l.running = true;
  l.worker = std::thread([&l] {
    while (true) {
      std::wstring next;
      {
        std::lock_guard<std::mutex> inner(l.mu);
        if (!l.has_pending || l.stop.load()) {
          l.running = false;
          return;
        }
        next = l.pending;
        l.has_pending = false;
      }
      if (!GetConvolutionReverb()->LoadImpulseResponseFor(next, &l.stop) && !l.stop.load())
        SpeakWString(Translate("Could not load the impulse response ") + GetFileName(next), true);
    }
  });
}
