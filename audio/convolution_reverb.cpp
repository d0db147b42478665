#include "audio/convolution_reverb.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#include "platform/audiolib/bass.h"

using spatial::Bin;

struct ConvolutionReverb::Response {
  std::wstring path;
  int rate = 0;
  int channels = 0;
  long long frames = 0;
  int partitions = 0;
  std::vector<Bin> irL, irR;        // partitions x bins
  std::vector<Bin> delayL, delayR;  // the spectra of past input blocks, same shape
};

namespace {

constexpr int kBins = ConvolutionReverb::kFftSize / 2 + 1;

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
      time_(kFftSize),
      accL_(kBins),
      accR_(kBins),
      overlapL_(kFftSize),
      overlapR_(kFftSize) {}

ConvolutionReverb::~ConvolutionReverb() = default;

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
    const size_t cells = static_cast<size_t>(r->partitions) * kBins;
    r->irL.resize(cells);
    r->irR.resize(cells);
    r->delayL.assign(cells, Bin{0.0f, 0.0f});
    r->delayR.assign(cells, Bin{0.0f, 0.0f});
    spatial::RealFft fft(kFftSize);  // the loader's own plan: plans hold scratch space
    if (!fft.Valid()) return false;
    std::vector<float> block(kFftSize);
    const int right = channels >= 2 ? 1 : 0;
    for (int t = 0; t < r->partitions; ++t) {
      for (int side = 0; side < 2; ++side) {
        std::fill(block.begin(), block.end(), 0.0f);
        const int c = side == 0 ? 0 : right;
        for (int i = 0; i < kPartitionSize; ++i) {
          const long long f = static_cast<long long>(t) * kPartitionSize + i;
          if (f >= r->frames) break;
          block[static_cast<size_t>(i)] = samples[static_cast<size_t>(f * channels + c)];
        }
        std::vector<Bin>& ir = side == 0 ? r->irL : r->irR;
        fft.Forward(block.data(), ir.data() + static_cast<size_t>(t) * kBins);
      }
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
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
  for (int i = 0; i < frames; ++i) {
    float& l = buffer[2 * i];
    float& r = buffer[2 * i + 1];
    inputL_[static_cast<size_t>(inputFill_)] = l;
    inputR_[static_cast<size_t>(inputFill_)] = r;
    l = g * overlapL_[static_cast<size_t>(inputFill_)] * m + l * dry;
    r = g * overlapR_[static_cast<size_t>(inputFill_)] * m + r * dry;
    if (++inputFill_ == kPartitionSize) {
      BlockStep();
      inputFill_ = 0;
    }
  }
  return true;
}

void ConvolutionReverb::BlockStep() {
  Response& r = *response_;
  const int p = r.partitions;
  delayFilled_ = std::min(delayFilled_ + 1, p);
  for (int side = 0; side < 2; ++side) {
    const std::vector<float>& input = side == 0 ? inputL_ : inputR_;
    std::vector<Bin>& delay = side == 0 ? r.delayL : r.delayR;
    const std::vector<Bin>& ir = side == 0 ? r.irL : r.irR;
    std::vector<Bin>& acc = side == 0 ? accL_ : accR_;
    std::vector<float>& overlap = side == 0 ? overlapL_ : overlapR_;
    std::copy(input.begin(), input.end(), time_.begin());
    std::fill(time_.begin() + kPartitionSize, time_.end(), 0.0f);
    fft_.Forward(time_.data(), delay.data() + static_cast<size_t>(delayPos_) * kBins);
    std::fill(acc.begin(), acc.end(), Bin{0.0f, 0.0f});
    for (int j = 0; j < delayFilled_; ++j) {
      const int k = (p + delayPos_ - j) % p;
      spatial::MultiplyAccumulate(delay.data() + static_cast<size_t>(k) * kBins,
                                  ir.data() + static_cast<size_t>(j) * kBins, acc.data(), kBins);
    }
    fft_.Inverse(acc.data(), time_.data());
    for (int k = 0; k < kPartitionSize; ++k)
      overlap[static_cast<size_t>(k)] = overlap[static_cast<size_t>(k + kPartitionSize)] + time_[static_cast<size_t>(k)];
    for (int k = 0; k < kPartitionSize; ++k)
      overlap[static_cast<size_t>(kPartitionSize + k)] = time_[static_cast<size_t>(kPartitionSize + k)];
  }
  delayPos_ = (delayPos_ + 1) % p;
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
      GetConvolutionReverb()->LoadImpulseResponseFor(next, &l.stop);
    }
  });
}
