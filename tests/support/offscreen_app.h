#pragma once
// One QApplication for a test binary, on the offscreen platform (no display needed). Include in
// exactly one source file of the binary.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace orvi::testing {

class OffscreenApp : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "console-test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

inline ::testing::Environment* const kOffscreenApp =
    ::testing::AddGlobalTestEnvironment(new OffscreenApp);

}  // namespace orvi::testing
