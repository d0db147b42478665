// A first-in first-out queue of interleaved float samples with a fixed
// capacity, so the stream procedures of the buffered tempo engines never
// allocate on the mixing thread. Not thread-safe: the engine's lock guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

class SampleRing {
 public:
  // Allocates; call off the audio thread.
  void Reserve(size_t samples) {
    buf_.assign(samples, 0.0f);
    head_ = size_ = 0;
  }
  void Release() {
    std::vector<float>().swap(buf_);
    head_ = size_ = 0;
  }
  void Clear() { head_ = size_ = 0; }
  size_t Size() const { return size_; }
  size_t Room() const { return buf_.size() - size_; }
  // Appends what fits; returns how many samples were taken.
  size_t Push(const float* from, size_t count) {
    count = std::min(count, Room());
    const size_t cap = buf_.size();
    if (count == 0) return 0;
    const size_t at = (head_ + size_) % cap;
    const size_t first = std::min(count, cap - at);
    std::memcpy(buf_.data() + at, from, first * sizeof(float));
    std::memcpy(buf_.data(), from + first, (count - first) * sizeof(float));
    size_ += count;
    return count;
  }
  // Moves up to `count` samples from the front; returns how many.
  size_t Pop(float* to, size_t count) {
    count = std::min(count, size_);
    const size_t cap = buf_.size();
    if (count == 0) return 0;
    const size_t first = std::min(count, cap - head_);
    std::memcpy(to, buf_.data() + head_, first * sizeof(float));
    std::memcpy(to + first, buf_.data(), (count - first) * sizeof(float));
    head_ = (head_ + count) % cap;
    size_ -= count;
    return count;
  }

 private:
  std::vector<float> buf_;
  size_t head_ = 0;
  size_t size_ = 0;
};
