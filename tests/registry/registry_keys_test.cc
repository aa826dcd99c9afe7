/*
 * Checks how the store handles keys, through the fixture's hive_ handle and its Create,
 * SubkeyNames, ValueNames, Get and SetDword helpers. It covers how names fold and sort, how paths
 * are parsed and limited, and which result each failure gives. The tests build keys under hive_,
 * then open, enumerate or delete them by path and compare the result codes. Several tests keep a
 * handle while the key changes. They show that a handle stays bound to the key it named, answers
 * ERROR_KEY_DELETED once that key is gone, and keeps the access it was opened with.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/store_hive_test.h"

namespace orvi::reg::testing {
namespace {

using KeysTest = StoreTest;
using Names = std::vector<std::string>;

// Sorting compares names folded to upper case, character by character, not by number. ORVI10 comes
// before ORVI5 because '1' sorts below '5', and ORVI1 comes before ORVI12 because a prefix sorts
// first. Each name is still returned in the spelling it was created with.
TEST_F(KeysTest, SubkeysEnumerateInFoldedNameOrderWithTheirOwnCase) {
  struct Case {
    Names created;
    Names enumerated;
  };
  const Case cases[] = {
      {{"ORVI5", "ORVI10"}, {"ORVI10", "ORVI5"}},
      {{"ORVI5", "orvi12", "ORVI1", "Orvi64"}, {"ORVI1", "orvi12", "ORVI5", "Orvi64"}},
      // Upper-case folding: '_' sorts after every letter, '@' before them.
      {{"b", "_x", "A", "@y"}, {"@y", "A", "b", "_x"}},
      {{"Zeta", "alpha", "Beta"}, {"alpha", "Beta", "Zeta"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A fresh parent per case (Order0, Order1, ...) keeps earlier cases' subkeys out of the list
    // being compared.
    std::string parent = "Order" + std::to_string(n++);
    Key key = Create(parent.c_str());
    for (const std::string& name : c.created) Create((parent + "\\" + name).c_str());
    EXPECT_EQ(SubkeyNames(key), c.enumerated) << parent;
  }
}

TEST_F(KeysTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  Key first = Create("SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters\\ORVI5");
  Dword disposition = 0;
  Key again;
  // The same path in other case must find the existing key rather than make a second one, so the
  // disposition reports an open.
  ASSERT_EQ(RegCreateKeyEx(hive_, "system\\currentcontrolset\\SERVICES\\orvi\\parameters\\orvi5",
                           nullptr, 0, KEY_ALL_ACCESS, nullptr, again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  ASSERT_EQ(SetDword(first, "ConnectTime", 30), ERROR_SUCCESS);
  // The 30 written through one handle reads back through the other as four little-endian bytes,
  // and the value name matches regardless of case.
  EXPECT_EQ(Get(again, "CONNECTTIME"), std::string("\x1e\0\0\0", 4));

  Key params;
  ASSERT_EQ(RegOpenKeyEx(hive_, "SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters", KEY_READ,
                         params),
            ERROR_SUCCESS);
  // The parent lists the child in the spelling of the first create, not the later lower-case one.
  EXPECT_EQ(SubkeyNames(params), Names{"ORVI5"});
}

TEST_F(KeysTest, CreateReportsDispositionAndMakesEveryLevel) {
  Dword disposition = 0;
  Key key;
  // One call makes A, B and C together; the open of A\B below proves that the middle level exists.
  ASSERT_EQ(
      RegCreateKeyEx(hive_, "A\\B\\C", nullptr, 0, KEY_ALL_ACCESS, nullptr, key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  Key b;
  ASSERT_EQ(RegOpenKeyEx(hive_, "A\\B", KEY_READ, b), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(b), Names{"C"});
  // Repeating the same create neither fails nor duplicates the key; only the disposition changes.
  ASSERT_EQ(
      RegCreateKeyEx(hive_, "A\\B\\C", nullptr, 0, KEY_ALL_ACCESS, nullptr, key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // An empty subkey gives another handle to the same key.
  Key same;
  ASSERT_EQ(RegOpenKeyEx(key, "", KEY_ALL_ACCESS, same), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(same, "X", 1), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, "X"), std::string("\1\0\0\0", 4));
}

TEST_F(KeysTest, BadPathsAndHandlesAreRefused) {
  // Limits apply to each path component: a component of exactly kMaxKeyNameChars passes and one
  // more character fails, whether it is first or deeper.
  const std::string too_long(kMaxKeyNameChars + 1, 'k');
  const std::string longest(kMaxKeyNameChars, 'k');
  struct Case {
    std::string path;
    Result create;
  };
  const Case cases[] = {
      {"A\\\\B", ERROR_INVALID_PARAMETER},
      {"\\A", ERROR_INVALID_PARAMETER},
      {too_long, ERROR_INVALID_PARAMETER},
      {"A\\" + too_long, ERROR_INVALID_PARAMETER},
      {longest, ERROR_SUCCESS},
      {"Trailing\\", ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    Key key;
    EXPECT_EQ(
        RegCreateKeyEx(hive_, c.path.c_str(), nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr),
        c.create)
        << c.path;
  }
  EXPECT_EQ(SubkeyNames(hive_), (Names{longest, "Trailing"}));

  // A default-constructed Key is not open, so both using it and closing it give
  // ERROR_INVALID_HANDLE.
  Key closed;
  Key out;
  EXPECT_EQ(RegOpenKeyEx(closed, "A", KEY_READ, out), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  Key open = Create("Open");
  // Closing marks the Key as not open, so a second close is refused like a handle that was never
  // opened.
  EXPECT_EQ(RegCloseKey(open), ERROR_SUCCESS);
  EXPECT_FALSE(open.IsOpen());
  EXPECT_EQ(RegCloseKey(open), ERROR_INVALID_HANDLE);
  // Options other than 0 are refused.
  EXPECT_EQ(
      RegCreateKeyEx(hive_, "V", nullptr, 1 /* volatile */, KEY_ALL_ACCESS, nullptr, out, nullptr),
      ERROR_INVALID_PARAMETER);
}

// "L\L\...", `levels` deep.
std::string Chain(size_t levels) {
  // Chain(0) and Chain(1) both return a single L, since the loop only adds levels from the second
  // one on.
  std::string path = "L";
  for (size_t i = 1; i < levels; ++i) path += "\\L";
  return path;
}

// Depth counts from the hive root, not from the handle used. 300 levels and then 212 below make
// exactly 512 and pass, while 300 and then 213 reach 513 and fail.
TEST_F(KeysTest, KeysGoAtMost512LevelsDeep) {
  const struct {
    const char* what;
    size_t first;   // levels created in a first call (0: none)
    size_t second;  // then, from that key, levels in one more call
    Result result;
  } rows[] = {
      {"512 at once", 0, 512, ERROR_SUCCESS},
      {"513 at once", 0, 513, ERROR_INVALID_PARAMETER},
      {"300, then 212 below", 300, 212, ERROR_SUCCESS},
      {"300, then 213 below", 300, 213, ERROR_INVALID_PARAMETER},
      {"512, then one below", 512, 1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Before the first row there may be no L, hence ERROR_FILE_NOT_FOUND is accepted; later rows
    // remove what the previous row made.
    const Result cleared = RegDeleteTree(hive_, "L");  // the previous row's keys
    ASSERT_TRUE(cleared == ERROR_SUCCESS || cleared == ERROR_FILE_NOT_FOUND) << cleared;
    Key start;
    if (row.first > 0) {
      ASSERT_EQ(RegCreateKeyEx(hive_, Chain(row.first).c_str(), "", 0, KEY_ALL_ACCESS, nullptr,
                               start, nullptr),
                ERROR_SUCCESS);
    }
    // With no first call the second chain starts at the root, so first + second is always the full
    // depth.
    const Key& parent = row.first > 0 ? start : hive_;
    Key made;
    EXPECT_EQ(RegCreateKeyEx(parent, Chain(row.second).c_str(), "", 0, KEY_ALL_ACCESS, nullptr,
                             made, nullptr),
              row.result);
    Key deepest;
    // The key is opened from the root by the whole path, so a row passes only if the chain reaches
    // exactly first + second levels.
    const Result open = RegOpenKeyEx(hive_, Chain(row.first + row.second).c_str(), KEY_READ,
                                     deepest);
    if (row.result == ERROR_SUCCESS) {
      EXPECT_EQ(open, ERROR_SUCCESS);
    } else {
      EXPECT_NE(LastStoreMessage().find("at most 512 levels"), std::string::npos)
          << LastStoreMessage();
      // Nothing of a refused call is left behind.
      EXPECT_EQ(open, ERROR_FILE_NOT_FOUND);
      // Chain(first + 1) is the first level the refused call would have added. For 513 at once
      // that is L itself, so a refused create leaves no partial chain.
      Key first_new;
      EXPECT_EQ(RegOpenKeyEx(hive_, Chain(row.first + 1).c_str(), KEY_READ, first_new),
                ERROR_FILE_NOT_FOUND);
    }
  }
}

TEST_F(KeysTest, MissingKeysAreNotFound) {
  Create("Present");
  Key out;
  EXPECT_EQ(RegOpenKeyEx(hive_, "Absent", KEY_READ, out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(hive_, "Present\\Absent", KEY_READ, out), ERROR_FILE_NOT_FOUND);
  // A failed open leaves out unopened.
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(RegDeleteKey(hive_, "Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTree(hive_, "Present\\Absent"), ERROR_FILE_NOT_FOUND);
}

TEST_F(KeysTest, DeleteKeyRefusesKeysWithSubkeysAndTreeDeletesAll) {
  Key port = Create("Params\\ORVI5\\Sub");
  ASSERT_EQ(SetDword(port, "V", 1), ERROR_SUCCESS);
  // RegDeleteKey cannot remove a key that has subkeys; it reports ERROR_ACCESS_DENIED and leaves
  // Sub in place.
  EXPECT_EQ(RegDeleteKey(hive_, "Params\\ORVI5"), ERROR_ACCESS_DENIED);
  Key still;
  EXPECT_EQ(RegOpenKeyEx(hive_, "Params\\ORVI5\\Sub", KEY_READ, still), ERROR_SUCCESS);

  // The leaf holds only a value, so it can go, and the path matches despite its different case.
  EXPECT_EQ(RegDeleteKey(hive_, "params\\orvi5\\sub"), ERROR_SUCCESS);
  Key orvi5;
  ASSERT_EQ(RegOpenKeyEx(hive_, "Params\\ORVI5", KEY_READ, orvi5), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(orvi5), Names{});

  Create("Params\\ORVI6\\A\\B");
  Create("Params\\ORVI7");
  // RegDeleteTree takes ORVI6 with A and B below it but leaves its siblings.
  EXPECT_EQ(RegDeleteTree(hive_, "Params\\ORVI6"), ERROR_SUCCESS);
  Key params;
  ASSERT_EQ(RegOpenKeyEx(hive_, "Params", KEY_READ, params), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(params), (Names{"ORVI5", "ORVI7"}));

  // A null subkey empties the key itself but keeps it.
  Key all;
  ASSERT_EQ(RegOpenKeyEx(hive_, "Params", KEY_ALL_ACCESS, all), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(all, "Kept?", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTree(all, nullptr), ERROR_SUCCESS);
  // params was opened earlier with KEY_READ and sees the emptied key, so the delete acted on that
  // same key.
  EXPECT_EQ(SubkeyNames(params), Names{});
  EXPECT_EQ(ValueNames(params), Names{});
  EXPECT_EQ(SubkeyNames(hive_), Names{"Params"});

  // An empty subkey names the handle's own key, which RegDeleteKey refuses.
  EXPECT_EQ(RegDeleteKey(hive_, ""), ERROR_INVALID_PARAMETER);
}

TEST_F(KeysTest, HandleOfADeletedKeyAnswersKeyDeleted) {
  Key port = Create("Params\\ORVI5");
  Key child = Create("Params\\ORVI5\\Child");
  ASSERT_EQ(SetDword(port, "ConnectTime", 5), ERROR_SUCCESS);
  // Deleting the tree kills the handles of the key and of its child alike.
  ASSERT_EQ(RegDeleteTree(hive_, "Params\\ORVI5"), ERROR_SUCCESS);
  // A new key of the same name is another key: the old handles stay dead.
  Key reborn = Create("Params\\ORVI5");

  uint8_t data[8];
  Dword size = sizeof data;
  char name[16];
  Dword name_size = sizeof name;
  Key out;
  SecurityAttributes sa;
  // Every kind of call through either old handle, whether reading, writing, enumerating, or
  // opening and creating below, answers ERROR_KEY_DELETED.
  for (const Key* key : {&port, &child}) {
    EXPECT_EQ(RegQueryValueEx(*key, "ConnectTime", nullptr, data, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(*key, "ConnectTime", 6), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValue(*key, "ConnectTime"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyEx(*key, 0, name, &name_size), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValue(*key, 0, name, &name_size, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyEx(*key, "", KEY_READ, out), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyEx(*key, "New", nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegGetKeySecurity(*key, &sa), ERROR_KEY_DELETED);
  }
  // The refused SetDword calls through the old handles wrote nothing into the new key, and the old
  // ConnectTime did not carry over.
  EXPECT_EQ(ValueNames(reborn), Names{});
}

TEST_F(KeysTest, ReadOnlyHandleRefusesWritesThroughIt) {
  Create("Product\\Existing");
  Key ro;
  ASSERT_EQ(RegOpenKeyEx(hive_, "Product", KEY_READ, ro), ERROR_SUCCESS);
  // Create on an existing key opens it with full access, giving a second handle beside ro.
  Key rw = Create("Product");
  ASSERT_EQ(SetDword(rw, "V", 1), ERROR_SUCCESS);

  Key out;
  // ro was opened with KEY_READ, so each write through it is refused even though rw can write the
  // same key.
  EXPECT_EQ(SetDword(ro, "V", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(ro, "V"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(ro, "New", nullptr, 0, KEY_ALL_ACCESS, nullptr, out, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTree(ro, nullptr), ERROR_ACCESS_DENIED);
  // The value that rw wrote is intact after the refused writes.
  EXPECT_EQ(Get(ro, "V"), std::string("\1\0\0\0", 4));
  // Opening an existing subkey is a read.
  Dword disposition = 0;
  EXPECT_EQ(RegCreateKeyEx(ro, "Existing", nullptr, 0, KEY_READ, nullptr, out, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // Deleting a subkey checks the subkey's security, not the parent handle's access.
  EXPECT_EQ(RegDeleteKey(ro, "Existing"), ERROR_SUCCESS);

  Key no_query;
  // KEY_SET_VALUE alone allows writing but not querying or enumerating, the reverse of ro.
  ASSERT_EQ(RegOpenKeyEx(hive_, "Product", KEY_SET_VALUE, no_query), ERROR_SUCCESS);
  uint8_t data[8];
  Dword size = sizeof data;
  char name[16];
  Dword name_size = sizeof name;
  EXPECT_EQ(RegQueryValueEx(no_query, "V", nullptr, data, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumValue(no_query, 0, name, &name_size, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegEnumKeyEx(no_query, 0, name, &name_size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(no_query, "V", 3), ERROR_SUCCESS);
}

TEST_F(KeysTest, SecurityIsKeptAsCreated) {
  // All three flags are set; the checks below read them back.
  SecurityAttributes null_dacl{true, true, true};
  Key port;
  ASSERT_EQ(
      RegCreateKeyEx(hive_, "Params\\ORVI5", "", 0, KEY_ALL_ACCESS, &null_dacl, port, nullptr),
      ERROR_SUCCESS);
  Key plain = Create("Plain");
  SecurityAttributes got{false, false, false};
  ASSERT_EQ(RegGetKeySecurity(port, &got), ERROR_SUCCESS);
  EXPECT_TRUE(got.dacl_present && got.null_dacl && got.inherit_handle);
  ASSERT_EQ(RegGetKeySecurity(plain, &got), ERROR_SUCCESS);
  // A key created without attributes reports all three flags false.
  EXPECT_FALSE(got.dacl_present || got.null_dacl || got.inherit_handle);
  // Opening an existing key does not change its security.
  Key again;
  // Passing attributes when the key already exists only opens it, so Plain keeps no DACL.
  ASSERT_EQ(RegCreateKeyEx(hive_, "Plain", "", 0, KEY_ALL_ACCESS, &null_dacl, again, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegGetKeySecurity(again, &got), ERROR_SUCCESS);
  EXPECT_FALSE(got.dacl_present);
}

}  // namespace
}  // namespace orvi::reg::testing
