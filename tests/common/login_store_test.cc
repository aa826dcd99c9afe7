/*
 * Exercises the login store, which keeps four strings per server, plus a default entry, as values
 * under kDefaultsKeyPath. The four strings are the login prompt, password prompt, login name and
 * password. GetServerLogin tries the server's own value first and then the default, and reports
 * which one it used. The console and service readers accept different data sizes. The fixture's
 * Filled seeds every output so tests can tell which fields a call left untouched, and Joined
 * flattens an entry for one comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/login_store.h"
#include "tests/common/bytes.h"
#include "tests/support/store_root_test.h"

namespace orvi::common {
namespace {

using testing::operator""_b;

class LoginStore : public orvi::testing::StoreRootTest {
 protected:
  // strcpy needs text that fits each field; the tests only pass "keep".
  static LoginEntry Filled(const char* text) {
    LoginEntry e;
    for (char* slot : {e.login_prompt, e.password_prompt, e.login_name, e.password}) {
      std::strcpy(slot, text);
    }
    return e;
  }
  static std::string Joined(const LoginEntry& e) {
    return std::string(e.login_prompt) + "|" + e.password_prompt + "|" + e.login_name + "|" +
           e.password;
  }
};

// A server entry of four 16-character strings takes 70 bytes: more than the service reads.
TEST_F(LoginStore, SeventyByteEntryIsReadByTheConsoleButAbsentForTheService) {
  const std::string s16a(16, 'a'), s16b(16, 'b'), s16c(16, 'c'), s16d(16, 'd');
  ASSERT_EQ(WriteServerLogin("agsrv", {s16a, s16b, s16c, s16d}), reg::ERROR_SUCCESS);
  // Four 16-character strings with their NULs take 68 bytes, and two closing zeros make 70.
  ASSERT_EQ(Get(kDefaultsKeyPath, "agsrv").size(), 70u);
  ASSERT_EQ(WriteDefaultLogin({"login:", "", "guest", ""}), reg::ERROR_SUCCESS);

  LoginEntry console;
  EXPECT_EQ(GetServerLogin("agsrv", &console, kConsoleServerLogin), kLoginFromServer);
  EXPECT_EQ(Joined(console), s16a + "|" + s16b + "|" + s16c + "|" + s16d);

  LoginEntry service;
  EXPECT_EQ(GetServerLogin("agsrv", &service, kServiceServerLogin), kLoginFromDefault);
  EXPECT_EQ(Joined(service), "login:|????????|guest|????????");

  LoginEntry direct = Filled("keep");
  // The short read cannot take 70 bytes, so it fails and leaves every field as "keep". The dialog
  // size reads the entry in full.
  EXPECT_EQ(ReadServerLogin("agsrv", kLoginShortReadBytes, &direct), -1);
  EXPECT_EQ(Joined(direct), "keep|keep|keep|keep");
  EXPECT_EQ(ReadServerLogin("agsrv", kLoginDialogReadBytes, &direct), 0);
  EXPECT_EQ(Joined(direct), s16a + "|" + s16b + "|" + s16c + "|" + s16d);
}

TEST_F(LoginStore, NothingFoundKeepsTheOutputs) {
  LoginEntry e = Filled("keep");
  EXPECT_EQ(GetServerLogin("nobody", &e), kLoginNotFound);
  EXPECT_EQ(Joined(e), "keep|keep|keep|keep");

  // A default login the console's 50-byte read cannot take is absent too.
  const std::string s16(16, 'z');
  ASSERT_EQ(WriteDefaultLogin({s16, s16, s16, s16}), reg::ERROR_SUCCESS);
  // The 70-byte default does not fit this reader, so there is no server entry and no fallback, and
  // the outputs stay as they were.
  EXPECT_EQ(GetServerLogin("nobody", &e, kConsoleServerLogin), kLoginNotFound);
  EXPECT_EQ(Joined(e), "keep|keep|keep|keep");
  LoginEntry dialog;
  EXPECT_EQ(ReadDefaultLogin(kLoginDialogReadBytes, &dialog), 0);
  EXPECT_EQ(Joined(dialog), s16 + "|" + s16 + "|" + s16 + "|" + s16);

  DeleteTree(kDefaultsKeyPath);
  EXPECT_EQ(GetServerLogin("nobody", &e), kLoginNotFound);
  // The writer does not create the missing key; it reports ERROR_FILE_NOT_FOUND instead.
  EXPECT_EQ(WriteDefaultLogin({"a", "b", "c", "d"}), reg::ERROR_FILE_NOT_FOUND);
}

TEST_F(LoginStore, StringsMissingFromTheEntryKeepTheOutputs) {
  // Short data: the cleared buffer's zeros read as empty strings.
  SetRaw(kDefaultsKeyPath, "half", reg::REG_MULTI_SZ, "p1\0p2"_b);
  LoginEntry e = Filled("keep");
  EXPECT_EQ(GetServerLogin("half", &e), kLoginFromServer);
  EXPECT_EQ(Joined(e), "p1|p2||");
  // A full buffer with one zero byte: only the first string exists.
  SetRaw(kDefaultsKeyPath, "full", reg::REG_MULTI_SZ, "p1\0"_b + std::string(97, 'x'));
  e = Filled("keep");
  EXPECT_EQ(GetServerLogin("full", &e), kLoginFromServer);
  EXPECT_EQ(Joined(e), "p1|keep|keep|keep");
}

TEST_F(LoginStore, WriterStoresEmptyAsUnsetAndRefusesLongStrings) {
  ASSERT_EQ(WriteServerLogin("s", {"", "", "", ""}), reg::ERROR_SUCCESS);
  // Each empty string is stored as the eight-character unset marker: four times 9 bytes plus two
  // closing zeros, 38 bytes in all.
  EXPECT_EQ(Get(kDefaultsKeyPath, "s"), "????????\0????????\0????????\0????????\0\0\0"_b);
  // 17 characters is one over the 16 a field holds, and an empty server name is refused too.
  EXPECT_EQ(WriteServerLogin("s", {std::string(17, 'x'), "", "", ""}),
            reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteServerLogin("", {"a", "b", "c", "d"}), reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DeleteServerLogin("s"), reg::ERROR_SUCCESS);
  // After the delete, the fixture's Get reports the value as absent.
  EXPECT_EQ(Get(kDefaultsKeyPath, "s"), "<absent>");
}

}  // namespace
}  // namespace orvi::common
