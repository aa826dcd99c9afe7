/*
 * Tests the store as a file on disk. It covers what opening gives for files that are not usable
 * stores, how a good store is laid out and reopened, and what happens while another SQLite
 * connection holds the write lock. It also covers how Key::LocalMachine picks its file from
 * ORVI_ROOT and how the store is used from several threads. Files are prepared or damaged with
 * plain streams and raw SQLite calls, then opened with OpenHive. Results are read both through the
 * store's calls and through SQLite directly, and LastStoreMessage is checked for the path and a
 * reason.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/store_hive_test.h"

namespace orvi::reg::testing {
namespace {

std::string ReadFile(const std::string& path) {
  // A missing path or a directory reads as a fixed marker, so the before-and-after comparison also
  // works for cases with no regular file.
  if (!std::filesystem::is_regular_file(path)) return "<not a file>";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // trunc replaces the whole file, which lets a shortened copy overwrite the original.
  out << bytes;
}

// Runs SQL on a file with SQLite directly, as another program would.
int RawSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates the file when it is absent, so RawSql can also make a fresh database. The
  // first failing code is returned, and the handle is closed either way.
  int rc = sqlite3_open(path.c_str(), &db);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// A store with some keys and values, closed, as a file.
void MakeStore(const std::string& path) {
  Key hive;
  ASSERT_EQ(OpenHive(path, hive), ERROR_SUCCESS) << LastStoreMessage();
  // Makes forty keys, Params\ORVI0 to Params\ORVI39, each with a 200-byte Data value of one
  // repeated letter, 'a' + i % 26.
  for (int i = 0; i < 40; ++i) {
    Key key;
    std::string name = "Params\\ORVI" + std::to_string(i);
    ASSERT_EQ(RegCreateKeyEx(hive, name.c_str(), "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr),
              ERROR_SUCCESS);
    std::string data(200, static_cast<char>('a' + i % 26));
    ASSERT_EQ(RegSetValueEx(key, "Data", REG_BINARY, reinterpret_cast<const uint8_t*>(data.data()),
                            static_cast<Dword>(data.size())),
              ERROR_SUCCESS);
  }
}

class StoreFileTest : public ::testing::Test {
 protected:
  // A fresh directory per test holds every file the test creates.
  TempDir dir_;
};

TEST_F(StoreFileTest, BadFilesGiveAClearResultAndStayAsTheyWere) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& dir)> prepare;  // returns the store path
    Result expected;
    const char* message;
  };
  // Each case prepares a path that opening must refuse, with the expected code and a phrase the
  // message must contain.
  const Case cases[] = {
      {"text file",
       [](const std::string& dir) {
         WriteFile(dir + "/text.db", std::string(3000, 't'));
         return dir + "/text.db";
       },
       ERROR_BADDB, "not a configuration store"},
      {"short garbage",
       [](const std::string& dir) {
         // Writes only a header string, far shorter than a database page.
         WriteFile(dir + "/short.db", "SQLite format 3");
         return dir + "/short.db";
       },
       ERROR_BADDB, "not a configuration store"},
      {"another program's database",
       [](const std::string& dir) {
         RawSql(dir + "/other.db", "CREATE TABLE notes(x); INSERT INTO notes VALUES('mine');");
         return dir + "/other.db";
       },
       ERROR_BADDB, "another program"},
      {"newer schema",
       [](const std::string& dir) {
         MakeStore(dir + "/newer.db");
         // Sets a schema version above the 1 that a new store writes, as the next test checks.
         RawSql(dir + "/newer.db", "PRAGMA user_version = 99");
         return dir + "/newer.db";
       },
       ERROR_BADDB, "newer version"},
      {"damaged page",
       [](const std::string& dir) {
         std::string path = dir + "/damaged.db";
         MakeStore(path);
         std::string bytes = ReadFile(path);
         // Overwrites bytes 4096 up to 12288, the second and third 4096-byte pages, stopping early
         // if the file is shorter.
         for (size_t i = 4096; i < 3 * 4096 && i < bytes.size(); ++i) bytes[i] = '\x5a';
         WriteFile(path, bytes);
         return path;
       },
       ERROR_BADDB, "corrupt"},
      {"truncated",
       [](const std::string& dir) {
         std::string path = dir + "/cut.db";
         MakeStore(path);
         // Keeps only the first 4196 bytes.
         WriteFile(path, ReadFile(path).substr(0, 4096 + 100));
         return path;
       },
       ERROR_BADDB, "cut.db"},
      {"a directory",
       [](const std::string& dir) {
         mkdir((dir + "/folder.db").c_str(), 0755);
         return dir + "/folder.db";
       },
       ERROR_CANTOPEN, "not a regular file"},
      {"below a file",
       [](const std::string& dir) {
         WriteFile(dir + "/plain", "x");
         // plain is a regular file, so the directory the store needs cannot be made.
         return dir + "/plain/registry.db";
       },
       ERROR_CANTOPEN, "cannot create directory"},
  };
  for (const Case& c : cases) {
    std::string path = c.prepare(dir_.path());
    std::string before = ReadFile(path);
    Key hive;
    EXPECT_EQ(OpenHive(path, hive), c.expected) << c.what;
    // A refused open leaves the handle closed.
    EXPECT_FALSE(hive.IsOpen()) << c.what;
    std::string message = LastStoreMessage();
    EXPECT_NE(message.find(path), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    // Opening must not write to a file it refuses.
    EXPECT_EQ(ReadFile(path), before) << c.what;
    // A second try fails the same way: nothing was cached or repaired behind our back.
    EXPECT_EQ(OpenHive(path, hive), c.expected) << c.what;
  }
}

TEST_F(StoreFileTest, StoreIsPrivateVersionedAndKeepsItsContentAcrossOpens) {
  // sub/dir does not exist yet, so making the store creates those directories too.
  std::string path = dir_.path() + "/sub/dir/registry.db";
  MakeStore(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Key hive;
  ASSERT_EQ(OpenHive(path, hive), ERROR_SUCCESS) << LastStoreMessage();
  Key key;
  ASSERT_EQ(RegOpenKeyEx(hive, "Params\\ORVI39", KEY_READ, key), ERROR_SUCCESS);
  uint8_t data[300];
  Dword size = sizeof data;
  ASSERT_EQ(RegQueryValueEx(key, "Data", nullptr, data, &size), ERROR_SUCCESS);
  // ORVI39 holds 200 copies of 'a' + 39 % 26, which is 'a' + 13. They are read back after the
  // store was closed and reopened.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string(200, 'a' + 39 % 26));

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
  sqlite3_finalize(stmt);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(StoreFileTest, AWriteWaitsForAnotherWriterThenGivesCantWrite) {
  std::string path = dir_.path() + "/registry.db";
  Key hive;
  ASSERT_EQ(OpenHive(path, hive, 50), ERROR_SUCCESS);
  Key key;
  ASSERT_EQ(RegCreateKeyEx(hive, "Product", "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr),
            ERROR_SUCCESS);
  Dword v = 1;
  ASSERT_EQ(RegSetValueEx(key, "V", REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock and holds it until the ROLLBACK below, so every
  // write through the store is blocked meanwhile.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM vals;", nullptr, nullptr, nullptr),
            SQLITE_OK);

  v = 2;
  // A blocked write ends with ERROR_CANTWRITE and a message naming the file.
  EXPECT_EQ(RegSetValueEx(key, "V", REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_CANTWRITE);
  EXPECT_NE(LastStoreMessage().find(path), std::string::npos);
  Key created;
  EXPECT_EQ(RegCreateKeyEx(hive, "New", "", 0, KEY_ALL_ACCESS, nullptr, created, nullptr),
            ERROR_CANTWRITE);
  // Readers are not held up, and see the last committed state.
  Dword read = 0, size = 4;
  // In WAL mode a writer does not block readers, and the other connection's uncommitted DELETE is
  // not visible, so the old value 1 comes back.
  EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 1u);
  Key existing;
  // Opening an existing key for reading goes through, unlike the create of New above.
  EXPECT_EQ(RegCreateKeyEx(hive, "Product", "", 0, KEY_READ, nullptr, existing, nullptr),
            ERROR_SUCCESS);

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // With the lock released, the same write of 2 now succeeds.
  EXPECT_EQ(RegSetValueEx(key, "V", REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);
  size = 4;
  EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 2u);
}

class OrviRootTest : public StoreFileTest {
 protected:
  void SetUp() override {
    // The old value is copied because a later setenv may invalidate the pointer that getenv
    // returned.
    const char* old = getenv("ORVI_ROOT");
    had_root_ = old != nullptr;
    if (had_root_) old_root_ = old;
  }
  // Restores or removes ORVI_ROOT so that a changed value does not leak into later tests.
  void TearDown() override {
    if (had_root_) {
      setenv("ORVI_ROOT", old_root_.c_str(), 1);
    } else {
      unsetenv("ORVI_ROOT");
    }
  }
  bool had_root_ = false;
  std::string old_root_;
};

TEST_F(OrviRootTest, LocalMachineFollowsTheStorePath) {
  std::string first = dir_.path() + "/first";
  std::string second = dir_.path() + "/second/deeper";
  // LocalMachine stays one handle while ORVI_ROOT changes, and the store it reaches is looked up
  // again at each call.
  const Key& hklm = Key::LocalMachine();
  Dword v = 5;

  setenv("ORVI_ROOT", first.c_str(), 1);
  Key key;
  ASSERT_EQ(RegCreateKeyEx(hklm, "SOFTWARE\\Test", "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr),
            ERROR_SUCCESS)
      << LastStoreMessage();
  ASSERT_EQ(RegSetValueEx(key, "V", REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), ERROR_SUCCESS);
  struct stat st {};
  // The store file sits at ORVI_ROOT/registry.db.
  EXPECT_EQ(stat((first + "/registry.db").c_str(), &st), 0);

  setenv("ORVI_ROOT", second.c_str(), 1);
  Key other;
  // The second root gets a new, empty store on first use, even from an open that fails, and the
  // missing deeper directory is made too.
  EXPECT_EQ(RegOpenKeyEx(hklm, "SOFTWARE\\Test", KEY_READ, other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stat((second + "/registry.db").c_str(), &st), 0);
  // A key opened earlier stays with its own store.
  Dword size = 4, read = 0;
  // key was opened under the first root and still reads its value 5 from there.
  EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 5u);

  setenv("ORVI_ROOT", first.c_str(), 1);
  // Back at the first root the key is found again, in any case.
  EXPECT_EQ(RegOpenKeyEx(hklm, "software\\test", KEY_READ, other), ERROR_SUCCESS);

  // A broken store at the path surfaces as the calls' result, and mending it is noticed.
  std::string broken = dir_.path() + "/broken";
  ASSERT_TRUE(std::filesystem::create_directories(broken));
  WriteFile(broken + "/registry.db", "not a store at all, just some text that is long enough");
  setenv("ORVI_ROOT", broken.c_str(), 1);
  // A file that is not a store gives ERROR_BADDB, with its folder in the message.
  EXPECT_EQ(RegOpenKeyEx(hklm, "SOFTWARE", KEY_READ, other), ERROR_BADDB);
  EXPECT_NE(LastStoreMessage().find(broken), std::string::npos);
  std::filesystem::remove(broken + "/registry.db");
  // Once the bad file is gone, the next call creates a new store instead of repeating the old
  // failure.
  EXPECT_EQ(RegCreateKeyEx(hklm, "SOFTWARE", "", 0, KEY_ALL_ACCESS, nullptr, other, nullptr),
            ERROR_SUCCESS);
}

TEST_F(StoreFileTest, ThreadsShareOneStoreSafely) {
  std::string path = dir_.path() + "/registry.db";
  Key hive;
  ASSERT_EQ(OpenHive(path, hive), ERROR_SUCCESS);
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own key and its own slot in failures, so the threads share only the
    // store and no test state.
    threads.emplace_back([&, t] {
      Key key;
      std::string name = "Thread" + std::to_string(t);
      if (RegCreateKeyEx(hive, name.c_str(), "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr) != 0) {
        ++failures[t];
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        // Values t * 1000 + i differ for each thread and round; for example, thread 2 in round 9
        // writes 2009 into V2. A read that saw another write therefore would not match.
        Dword v = static_cast<Dword>(t * 1000 + i), read = 0, size = 4;
        std::string value = "V" + std::to_string(i % 7);
        // Any nonzero result, or a read-back that does not match, counts as one failure for the
        // round.
        if (RegSetValueEx(key, value.c_str(), REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4) != 0 ||
            RegQueryValueEx(key, value.c_str(), nullptr, reinterpret_cast<uint8_t*>(&read),
                            &size) != 0 ||
            read != v) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // Every thread must finish with zero failures.
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST(ResultTextTest, KnownCodesHaveTheirTextAndOthersANumber) {
  EXPECT_EQ(ResultText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
  EXPECT_EQ(ResultText(ERROR_MORE_DATA), "More data is available.");
  EXPECT_EQ(ResultText(ERROR_NO_MORE_ITEMS), "No more data is available.");
  // A code without text gives its number inside a fixed sentence.
  EXPECT_EQ(ResultText(4242), "Unknown error 4242.");
}

}  // namespace
}  // namespace orvi::reg::testing
