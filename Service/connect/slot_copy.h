#pragma once
// A zero-terminated copy of a fixed slot, for calls that take C strings: a slot that a record
// left unterminated still reaches them with its terminator, and nothing is read past the slot.

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace orvi::connect {

template <size_t N>
class SlotCopy {
 public:
  explicit SlotCopy(std::string_view text) {
    const size_t n = text.size() < N ? text.size() : N;
    if (n > 0) std::memcpy(text_.data(), text.data(), n);
  }
  const char* c_str() const { return text_.data(); }

 private:
  std::array<char, N + 1> text_{};
};

}  // namespace orvi::connect
