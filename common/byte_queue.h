#pragma once
// A fixed-size first-in first-out byte buffer for bytes read but not yet written on; its size
// is the bound of what is held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvi::common {

template <size_t N>
class ByteQueue {
 public:
  size_t size() const { return end_ - begin_; }
  bool empty() const { return begin_ == end_; }
  size_t room() const { return N - size(); }
  std::span<const uint8_t> data() const { return {bytes_.data() + begin_, size()}; }

  // Room at the back for a read of up to room() bytes; Commit() says how many came.
  std::span<uint8_t> Space() {
    Compact();
    return {bytes_.data() + end_, N - end_};
  }
  void Commit(size_t n) { end_ += n <= N - end_ ? n : N - end_; }
  // Appends as much as fits; returns how much that was.
  size_t Push(std::span<const uint8_t> bytes) {
    std::span<uint8_t> s = Space();
    const size_t n = bytes.size() < s.size() ? bytes.size() : s.size();
    if (n > 0) std::memcpy(s.data(), bytes.data(), n);
    end_ += n;
    return n;
  }
  void Pop(size_t n) {
    begin_ += n <= size() ? n : size();
    if (begin_ == end_) begin_ = end_ = 0;
  }
  void Clear() { begin_ = end_ = 0; }

 private:
  void Compact() {
    if (begin_ == 0) return;
    std::memmove(bytes_.data(), bytes_.data() + begin_, size());
    end_ -= begin_;
    begin_ = 0;
  }

  std::array<uint8_t, N> bytes_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace orvi::common
