#pragma once
// Bounded append-only byte buffers. An append either fits whole or leaves the buffer as it
// was and says so: a Telnet command is never cut in half at the end of a buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace orvi::telnet {

class ByteBuffer {
 public:
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  size_t Free() const { return capacity_ - size_; }
  bool Empty() const { return size_ == 0; }
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  void Clear() { size_ = 0; }

  // false, and nothing written, when the bytes do not all fit.
  bool Append(std::span<const uint8_t> bytes) {
    if (bytes.size() > Free()) return false;
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  bool Push(uint8_t byte) {
    if (size_ == capacity_) return false;
    data_[size_++] = byte;
    return true;
  }
  // Takes the first n bytes away (after a send that accepted only part of them).
  void Consume(size_t n) {
    if (n >= size_) {
      size_ = 0;
      return;
    }
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
  }

 protected:
  ByteBuffer(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}
  ~ByteBuffer() = default;

 private:
  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
};

namespace detail {
template <size_t N>
struct BufferStorage {
  std::array<uint8_t, N> storage{};
};
}  // namespace detail

// The storage is a base that comes first, so it exists before ByteBuffer points at it.
template <size_t N>
class FixedByteBuffer final : private detail::BufferStorage<N>, public ByteBuffer {
 public:
  FixedByteBuffer() : ByteBuffer(this->storage.data(), N) {}
};

// A buffer over storage the caller already has (a receive buffer handed in by raw pointer).
class ByteSpanBuffer final : public ByteBuffer {
 public:
  explicit ByteSpanBuffer(std::span<uint8_t> storage)
      : ByteBuffer(storage.data(), storage.size()) {}
};

}  // namespace orvi::telnet
