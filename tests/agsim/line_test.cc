// Who gets a line: a newcomer is turned away while the holder's client is there, and gets the
// line at once when that client has already left but its end was not handled yet.

#include "agsim/line.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace orvi::agsim {
namespace {

struct BackendCounts {
  int opens = 0;
  int closes = 0;
};

class CountingBackend final : public Backend {
 public:
  explicit CountingBackend(BackendCounts& counts) : counts_(counts) {}
  int Open(std::string*) override {
    ++counts_.opens;
    return 0;
  }
  void Close() override { ++counts_.closes; }
  int ReadFd() const override { return -1; }
  int WriteFd() const override { return -1; }
  void Purge(uint8_t) override {}
  uint8_t ModemState(const SerialSettings&) const override { return 0; }

 private:
  BackendCounts& counts_;
};

// A holder whose client is there or gone; ending it releases the line, as a session's end does.
class Holder final : public LineHolder {
 public:
  Holder(Line& line, bool gone) : line_(line), gone_(gone) {}
  bool ClientGone() const override { return gone_; }
  void EndNow() override {
    ++ended;
    line_.Release(this);
  }
  int ended = 0;

 private:
  Line& line_;
  bool gone_;
};

struct TakeCase {
  const char* name;
  bool configured_busy;
  bool held;
  bool holder_gone;
  int result;         // of the newcomer's Take
  int holder_ended;   // times the holder was ended for the newcomer
  int backend_closes; // the holder's use of the backend closed before the newcomer's
};

void PrintTo(const TakeCase& c, std::ostream* os) { *os << c.name; }

class LineTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(LineTake, NewcomerGetsTheLineOnlyWhenNobodyIsOnIt) {
  const TakeCase& c = GetParam();
  BackendCounts counts;
  LineConfig config;
  config.server = "s";
  config.specific = "one";
  config.busy = c.configured_busy;
  Line line(config, std::make_unique<CountingBackend>(counts));
  Holder holder(line, c.holder_gone);
  std::string error;
  if (c.held) {
    ASSERT_EQ(line.Take(&holder, &error), 0);
  }
  const int opens_before = counts.opens;

  Holder newcomer(line, false);
  EXPECT_EQ(line.Take(&newcomer, &error), c.result);
  EXPECT_EQ(holder.ended, c.holder_ended);
  EXPECT_EQ(counts.closes, c.backend_closes);
  EXPECT_EQ(counts.opens - opens_before, c.result == 0 ? 1 : 0);
  EXPECT_EQ(line.InUse(), c.result == 0 || (c.held && !c.holder_gone));
  if (c.result == 0) {
    // The old holder letting go late does not take the line from the newcomer.
    line.Release(&holder);
    EXPECT_TRUE(line.InUse());
    EXPECT_TRUE(line.Busy());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineTake,
    ::testing::Values(TakeCase{"FreeLine", false, false, false, 0, 0, 0},
                      TakeCase{"HolderStillThere", false, true, false, -22, 0, 0},
                      TakeCase{"HolderAlreadyLeft", false, true, true, 0, 1, 1},
                      TakeCase{"ConfiguredBusy", true, false, false, -22, 0, 0}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return std::string(info.param.name); });

TEST(Line, ListedFreeOnceTheHoldersClientHasLeft) {
  BackendCounts counts;
  Line line(LineConfig{}, std::make_unique<CountingBackend>(counts));
  Holder there(line, false);
  std::string error;
  ASSERT_EQ(line.Take(&there, &error), 0);
  EXPECT_FALSE(line.FreeNow());
  EXPECT_TRUE(line.Busy());
  line.Release(&there);

  Holder gone(line, true);
  ASSERT_EQ(line.Take(&gone, &error), 0);
  EXPECT_TRUE(line.FreeNow());
  EXPECT_FALSE(line.Busy());
  EXPECT_EQ(gone.ended, 1);
}

}  // namespace
}  // namespace orvi::agsim
