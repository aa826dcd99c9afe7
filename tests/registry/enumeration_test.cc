// A handle that enumerates continues from where its last call stopped; these check that every
// answer is still the one a fresh count from the first entry gives, whatever was written in
// between: through the same connection, or by another program on the file.

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/store_hive_test.h"

namespace orvi::reg::testing {
namespace {

using Names = std::vector<std::string>;

// Runs SQL on the file with SQLite directly, as another program would.
void RawSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << sql;
}

std::string ValueAt(const Key& key, Dword index) {
  char name[64];
  Dword size = sizeof name;
  Result r = RegEnumValue(key, index, name, &size, nullptr, nullptr, nullptr);
  if (r != ERROR_SUCCESS) return "<" + std::to_string(r) + ">";
  return std::string(name, size);
}

std::string SubkeyAt(const Key& key, Dword index) {
  char name[64];
  Dword size = sizeof name;
  Result r = RegEnumKeyEx(key, index, name, &size);
  if (r != ERROR_SUCCESS) return "<" + std::to_string(r) + ">";
  return std::string(name, size);
}

class EnumerationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Populate("Product");
  }

  // The key `path_` with values and subkeys V0 to V4, open as key_.
  void Populate(const std::string& path) {
    path_ = path;
    key_ = Create(path.c_str());
    for (const char* name : {"V0", "V1", "V2", "V3", "V4"}) {
      ASSERT_EQ(SetDword(key_, name, 1), ERROR_SUCCESS);
      Create((path + "\\" + name).c_str());
    }
  }

  // What a handle that has never enumerated answers.
  std::string FreshValueAt(Dword index) {
    Key fresh;
    EXPECT_EQ(RegOpenKeyEx(hive_, path_.c_str(), KEY_READ, fresh), ERROR_SUCCESS);
    return ValueAt(fresh, index);
  }
  std::string FreshSubkeyAt(Dword index) {
    Key fresh;
    EXPECT_EQ(RegOpenKeyEx(hive_, path_.c_str(), KEY_READ, fresh), ERROR_SUCCESS);
    return SubkeyAt(fresh, index);
  }

  // The changes in the table reach these.
 public:
  using StoreTest::Create;
  using StoreTest::store_path_;
  std::string path_;
  Key key_;
};

TEST_F(EnumerationTest, AWholeEnumerationGivesEveryEntryInOrder) {
  Names values, subkeys;
  for (Dword i = 0; i < 6; ++i) values.push_back(ValueAt(key_, i));
  for (Dword i = 0; i < 6; ++i) subkeys.push_back(SubkeyAt(key_, i));
  const std::string none = "<" + std::to_string(ERROR_NO_MORE_ITEMS) + ">";
  EXPECT_EQ(values, (Names{"V0", "V1", "V2", "V3", "V4", none}));
  EXPECT_EQ(subkeys, (Names{"V0", "V1", "V2", "V3", "V4", none}));
  // Past the end, and back to the start.
  EXPECT_EQ(ValueAt(key_, 7), none);
  EXPECT_EQ(ValueAt(key_, 0), "V0");
  EXPECT_EQ(SubkeyAt(key_, 0), "V0");
}

// The handle has read indexes 0 and 1; then something changes; then it asks for `next`.
TEST_F(EnumerationTest, AChangeBetweenCallsGivesWhatAFreshCountGives) {
  const struct {
    const char* what;
    std::function<void(EnumerationTest&)> change;
    Dword next;
  } rows[] = {
      {"nothing", [](EnumerationTest&) {}, 2},
      {"same index again", [](EnumerationTest&) {}, 1},
      {"an index skipped", [](EnumerationTest&) {}, 3},
      {"an earlier entry deleted here",
       [](EnumerationTest& t) {
         ASSERT_EQ(RegDeleteValue(t.key_, "V0"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteKey(t.key_, "V0"), ERROR_SUCCESS);
       },
       2},
      {"a later entry deleted here",
       [](EnumerationTest& t) {
         ASSERT_EQ(RegDeleteValue(t.key_, "V2"), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteKey(t.key_, "V2"), ERROR_SUCCESS);
       },
       2},
      {"an entry added here",
       [](EnumerationTest& t) {
         ASSERT_EQ(SetDword(t.key_, "A", 1), ERROR_SUCCESS);  // a value goes last, a key first
         t.Create("Product\\A");
       },
       2},
      {"an earlier entry deleted by another program",
       [](EnumerationTest& t) {
         RawSql(t.store_path_,
                "DELETE FROM vals WHERE folded = CAST('V0' AS BLOB) AND key = (SELECT id FROM "
                "keys WHERE name = CAST('" + t.path_ + "' AS BLOB)); DELETE FROM keys WHERE "
                "folded = CAST('V0' AS BLOB) AND parent = (SELECT id FROM keys WHERE name = "
                "CAST('" + t.path_ + "' AS BLOB))");
       },
       2},
      {"an entry added by another program",
       [](EnumerationTest& t) {
         RawSql(t.store_path_,
                "INSERT INTO keys(parent, name, folded) SELECT id, CAST('A' AS BLOB), "
                "CAST('A' AS BLOB) FROM keys WHERE name = CAST('" + t.path_ + "' AS BLOB)");
       },
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Populate(std::string("Case ") + row.what);
    ASSERT_EQ(ValueAt(key_, 0), "V0");
    ASSERT_EQ(ValueAt(key_, 1), "V1");
    ASSERT_EQ(SubkeyAt(key_, 0), "V0");
    ASSERT_EQ(SubkeyAt(key_, 1), "V1");
    row.change(*this);
    EXPECT_EQ(ValueAt(key_, row.next), FreshValueAt(row.next));
    EXPECT_EQ(SubkeyAt(key_, row.next), FreshSubkeyAt(row.next));
    // And on from there.
    EXPECT_EQ(ValueAt(key_, row.next + 1), FreshValueAt(row.next + 1));
    EXPECT_EQ(SubkeyAt(key_, row.next + 1), FreshSubkeyAt(row.next + 1));
  }
}

TEST_F(EnumerationTest, ADeletedKeyIsReportedAfterAnEnumerationStarted) {
  Key child = Create("Product\\V1");
  ASSERT_EQ(SetDword(child, "a", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(child, "b", 1), ERROR_SUCCESS);
  ASSERT_EQ(ValueAt(child, 0), "a");
  ASSERT_EQ(RegDeleteTree(key_, "V1"), ERROR_SUCCESS);
  EXPECT_EQ(ValueAt(child, 1), "<" + std::to_string(ERROR_KEY_DELETED) + ">");
  EXPECT_EQ(SubkeyAt(child, 1), "<" + std::to_string(ERROR_KEY_DELETED) + ">");
}

}  // namespace
}  // namespace orvi::reg::testing
