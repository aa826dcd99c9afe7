/*
 * Owns one descriptor, with -1 meaning none. Moves hand it over through Release, so only one owner
 * ever closes it.
 */
#pragma once
// Move-only owner of a file descriptor; closes it in the destructor.

#include <unistd.h>

#include <utility>

namespace orvi::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return Valid(); }

  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the held descriptor before taking the new one. Reset() with no argument closes it and
  // leaves the owner empty.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace orvi::platform
