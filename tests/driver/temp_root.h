#pragma once
// A fresh ORVI_ROOT for one test: a folder under $TMPDIR (or /tmp), set as ORVI_ROOT for this
// process while the object lives, removed with everything in it afterwards.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace orvi::driver::testing {

class TempRoot {
 public:
  TempRoot() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvi-driver-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    setenv("ORVI_ROOT", path_.c_str(), 1);
  }
  ~TempRoot() {
    unsetenv("ORVI_ROOT");
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace orvi::driver::testing
