#pragma once
// Bytes waiting to be written somewhere: appended at the back, consumed from the front.

#include <cstdint>
#include <span>
#include <vector>

namespace orvi::agsim {

class ByteQueue {
 public:
  std::vector<uint8_t>& back() { return buf_; }  // append here
  std::span<const uint8_t> front() const { return {buf_.data() + head_, buf_.size() - head_}; }
  size_t size() const { return buf_.size() - head_; }
  bool empty() const { return size() == 0; }
  void Consume(size_t n) {
    head_ += n;
    if (head_ >= buf_.size()) {
      buf_.clear();
      head_ = 0;
    } else if (head_ > 4096 && head_ * 2 > buf_.size()) {
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  void Clear() {
    buf_.clear();
    head_ = 0;
  }

 private:
  std::vector<uint8_t> buf_;
  size_t head_ = 0;
};

}  // namespace orvi::agsim
