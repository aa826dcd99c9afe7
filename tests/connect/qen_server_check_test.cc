/*
 * Tests two steps taken before a connection with a login. CheckQenServer logs in to the server
 * named in a ConnectRecord through the library. PrepareQenLogin may put a \x80 byte in front of
 * the login name, both in the record and in the name it returns. The FakeNorvane records each
 * library call as a line of text and answers logins from login_results, so each case checks both
 * which call was made and which result came back.
 */
#include "Service/connect/qen_server_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_norvane.h"

namespace orvi::connect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::AddressOf;
using testing::FakeNorvane;

ConnectRecord Record(int32_t kind) {
  ConnectRecord record = ZeroConnectRecord();
  record.network_kind = kind;
  record.SetServerName("AGS1");
  record.address = AddressOf("127.0.0.5");
  record.SetLoginName("operator");
  record.SetPassword("pw");
  return record;
}

struct CheckCase {
  int32_t kind;
  int library_result;
  int expected;
  std::vector<std::string> calls;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << "kind " << c.kind << " result " << c.library_result;
}

class CheckQenServerTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckQenServerTest, LogsInByNetworkKindAndReturnsTheResultUnchanged) {
  const CheckCase& c = GetParam();
  FakeNorvane norvane;
  norvane.login_results = {c.library_result};
  // The fake answers the single login with the case's library_result, so the expected value shows
  // whether that result was passed on or replaced.
  EXPECT_EQ(CheckQenServer(Record(c.kind), norvane), c.expected);
  EXPECT_EQ(norvane.calls, c.calls);
}

// Kind 1 logs in with address, server, name and password, and kind 2 with the same minus the
// address. Kinds 0 and 3 make no call and return -1. Any library result, -1 included, is returned
// as it is.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CheckQenServerTest,
    ::testing::Values(
        CheckCase{1, 16, 16, {"LoginIpServer 127.0.0.5 AGS1 operator pw"}},
        CheckCase{1, 17, 17, {"LoginIpServer 127.0.0.5 AGS1 operator pw"}},
        CheckCase{1, 14, 14, {"LoginIpServer 127.0.0.5 AGS1 operator pw"}},
        CheckCase{1, -1, -1, {"LoginIpServer 127.0.0.5 AGS1 operator pw"}},
        CheckCase{2, 17, 17, {"LoginIpxServer AGS1 operator pw"}},
        CheckCase{2, 15, 15, {"LoginIpxServer AGS1 operator pw"}},
        CheckCase{3, 16, -1, {}}, CheckCase{0, 16, -1, {}}));

TEST(CheckQenServer, UnterminatedSlotsReachTheLibraryTerminated) {
  ConnectRecord record = Record(1);
  // With all three slots filled and no terminator, the call carries 49 server-name, 17 login-name
  // and 17 password characters.
  std::memset(record.server_name, 'S', sizeof record.server_name);
  std::memset(record.login_name, 'L', sizeof record.login_name);
  std::memset(record.password, 'P', sizeof record.password);
  FakeNorvane norvane;
  CheckQenServer(record, norvane);
  EXPECT_THAT(norvane.calls, ElementsAre("LoginIpServer 127.0.0.5 " + std::string(49, 'S') + " " +
                                         std::string(17, 'L') + " " + std::string(17, 'P')));
}

struct MarkCase {
  std::string name;
  int result;
  std::string record_name;
  std::string open_name;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << c.name.size() << " chars, result " << c.result;
}

class PrepareQenLoginTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(PrepareQenLoginTest, MarksTheNameWithinItsSlotAfterAMarkedAcceptance) {
  const MarkCase& c = GetParam();
  ConnectRecord record = Record(1);
  record.SetLoginName(c.name);
  record.SetPassword("secret");
  // The record is changed in place, and the returned login carries the name used for the open.
  const QenLogin login = PrepareQenLogin(record, c.result);
  EXPECT_EQ(std::string(record.LoginName()), c.record_name);
  EXPECT_EQ(std::string(login.name), c.open_name);
  // The slot stays terminated and the next slot untouched.
  EXPECT_EQ(record.login_name[sizeof record.login_name - 1], '\0');
  EXPECT_EQ(record.Password(), "secret");
}

const std::string k16(16, 'n');

// Only result 17 adds the \x80 byte, to both the record and the returned name; with 16 or 14, both
// stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Names, PrepareQenLoginTest,
    ::testing::Values(MarkCase{"operator", 16, "operator", "operator"},
                      MarkCase{"operator", 17, "\x80operator", "\x80operator"},
                      MarkCase{"", 17, "\x80", "\x80"},
                      MarkCase{k16, 16, k16, k16},
                      // The slot has room for the mark and 15 characters; the open gets all 16.
                      MarkCase{k16, 17, "\x80" + k16.substr(0, 15), "\x80" + k16},
                      MarkCase{"operator", 14, "operator", "operator"}));

TEST(PrepareQenLogin, UnterminatedSlotGivesAtMostSixteenCharacters) {
  ConnectRecord record = Record(1);
  std::memset(record.login_name, 'L', sizeof record.login_name);
  // With the slot filled and unterminated, the returned name is the mark and 16 characters. The
  // record keeps the mark and 15 characters, so its last byte stays zero.
  const QenLogin login = PrepareQenLogin(record, 17);
  EXPECT_EQ(std::string(login.name), "\x80" + std::string(16, 'L'));
  EXPECT_EQ(record.LoginName(), "\x80" + std::string(15, 'L'));
}

}  // namespace
}  // namespace orvi::connect
