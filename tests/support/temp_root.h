#pragma once
// Fresh folders for one test or one bench run: a TempDir under $TMPDIR (or /tmp), removed with
// everything in it afterwards; a TempRoot is such a folder set as ORVI_ROOT while it lives.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvi::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "orvi-test") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty() && !keep_) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Leaves the folder in place at the end, for looking at it after a run.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

class TempRoot : public TempDir {
 public:
  explicit TempRoot(const std::string& prefix = "orvi-root") : TempDir(prefix) {
    if (Valid()) setenv("ORVI_ROOT", path().c_str(), 1);
  }
  ~TempRoot() { unsetenv("ORVI_ROOT"); }
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace orvi::testing
