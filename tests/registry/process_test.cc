// Real processes on one store file: a writer and a reader, processes creating the store at
// once, and handles across fork.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/store_hive_test.h"

namespace orvi::reg::testing {
namespace {

// Each pass rewrites the value with the other record, so the reader's loop overlaps thousands of
// writes.
constexpr int kRewrites = 3000;
constexpr const char* kProductKey = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05";

// A multi-string of `elements` strings of `width` characters each, then the two final zeros.
std::string Record(char fill, int elements, int width) {
  // Each element repeats one character: fill for the first element and the next character for each
  // one after. The elements therefore differ, and a mix of the two records shows up.
  std::string data;
  for (int i = 0; i < elements; ++i) {
    data.append(width, static_cast<char>(fill + i));
    data.push_back('\0');
  }
  data.append(2, '\0');
  return data;
}

// The writer process: returns its exit status.
int RewriteRecords(const std::string& store_path, const std::string& a, const std::string& b) {
  Key hive;
  // The exit statuses 2, 3 and 4 tell which step of the writer failed.
  if (OpenHive(store_path, hive) != ERROR_SUCCESS) return 2;
  Key product;
  if (RegOpenKeyEx(hive, kProductKey, KEY_ALL_ACCESS, product) != ERROR_SUCCESS) return 3;
  for (int i = 0; i < kRewrites; ++i) {
    // Even passes write b and odd passes write a, starting with b because a is already stored.
    const std::string& record = (i % 2 == 0) ? b : a;
    if (RegSetValueEx(product, "COM5", REG_MULTI_SZ,
                      reinterpret_cast<const uint8_t*>(record.data()),
                      static_cast<Dword>(record.size())) != ERROR_SUCCESS) {
      return 4;
    }
  }
  return 0;
}

TEST(TornReadTest, AReaderSeesEachRewriteWholeOrNotAtAll) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string store_path = dir.path() + "/registry.db";
  const std::string a = Record('A', 12, 18);  // 12 * 19 + 2 = 230 bytes
  const std::string b = Record('a', 13, 17);  // 13 * 18 + 2 = 236 bytes
  // The sizes differ, so a read that pairs one record's length with the other's bytes cannot equal
  // either record. Both records fit the reader's 250-byte buffer.
  ASSERT_NE(a.size(), b.size());
  ASSERT_LE(b.size(), 250u);

  {
    Key hive;
    ASSERT_EQ(OpenHive(store_path, hive), ERROR_SUCCESS) << LastStoreMessage();
    Key product;
    ASSERT_EQ(RegCreateKeyEx(hive, kProductKey, "", 0, KEY_ALL_ACCESS, nullptr, product, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueEx(product, "COM5", REG_MULTI_SZ, reinterpret_cast<const uint8_t*>(a.data()),
                      static_cast<Dword>(a.size())),
        ERROR_SUCCESS);
  }

  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, which skips atexit handlers and stdio flushing, so none of the
  // copied test program's exit handlers run in the child.
  if (child == 0) _exit(RewriteRecords(store_path, a, b));

  Key hive;
  ASSERT_EQ(OpenHive(store_path, hive), ERROR_SUCCESS) << LastStoreMessage();
  Key product;
  ASSERT_EQ(RegOpenKeyEx(hive, kProductKey, KEY_READ, product), ERROR_SUCCESS);
  int reads = 0, seen_a = 0, seen_b = 0, torn = 0, failed = 0;
  int status = 0;
  bool writer_done = false;
  while (!writer_done) {
    // The writer's exit is checked before the read, so the last pass reads after every rewrite has
    // finished. A failed read also returns to the loop test.
    writer_done = waitpid(child, &status, WNOHANG) == child;
    uint8_t buf[250];
    // Filling the buffer with 0xEE makes any bytes the read did not write differ from both
    // records.
    std::memset(buf, 0xEE, sizeof buf);
    Dword size = sizeof buf;
    Dword type = 0;
    if (RegQueryValueEx(product, "COM5", &type, buf, &size) != ERROR_SUCCESS) {
      ++failed;
      continue;
    }
    ++reads;
    std::string got(reinterpret_cast<char*>(buf), size);
    // A read counts as whole only when both the type and every byte match one record. Anything
    // else, including a size between the two, counts as torn.
    if (type == REG_MULTI_SZ && got == a) {
      ++seen_a;
    } else if (type == REG_MULTI_SZ && got == b) {
      ++seen_b;
    } else {
      ++torn;
    }
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(reads, 0);
  // The last rewrite (index kRewrites - 1, odd) wrote `a`.
  uint8_t buf[250];
  Dword size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(product, "COM5", nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size), a);
  std::printf("reads %d: record a %d, record b %d\n", reads, seen_a, seen_b);
}

// Several processes open a store that does not exist yet, all at once: one creates it, the
// others wait for it, and every one's write is kept.
TEST(ProcessTest, ProcessesCreatingOneStoreTogetherAllSucceed) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The store file does not exist when the children start, so they all open it at the same moment.
  const std::string store_path = dir.path() + "/new/registry.db";
  constexpr int kProcesses = 4;
  pid_t children[kProcesses];
  for (int i = 0; i < kProcesses; ++i) {
    children[i] = fork();
    ASSERT_GE(children[i], 0);
    if (children[i] == 0) {
      Key hive, key;
      std::string name = "P" + std::to_string(i);
      Dword v = static_cast<Dword>(i);
      if (OpenHive(store_path, hive) != ERROR_SUCCESS) {
        std::fprintf(stderr, "child %d: %s\n", i, LastStoreMessage().c_str());
        _exit(2);
      }
      // All the children create the same key. The ones that find it already there still need
      // success here, or they exit with 3.
      if (RegCreateKeyEx(hive, "Shared", "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr) != 0) {
        _exit(3);
      }
      // The value is the 4 bytes of v in the machine's byte order, and the parent reads them back
      // into a Dword the same way.
      _exit(RegSetValueEx(key, name.c_str(), REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4) == 0
                ? 0
                : 4);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Key hive, key;
  ASSERT_EQ(OpenHive(store_path, hive), ERROR_SUCCESS) << LastStoreMessage();
  ASSERT_EQ(RegOpenKeyEx(hive, "Shared", KEY_READ, key), ERROR_SUCCESS);
  for (int i = 0; i < kProcesses; ++i) {
    std::string name = "P" + std::to_string(i);
    // v starts at 99, which no child writes, so a read that fills nothing fails the check.
    Dword v = 99, size = 4;
    EXPECT_EQ(RegQueryValueEx(key, name.c_str(), nullptr, reinterpret_cast<uint8_t*>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, static_cast<Dword>(i));
  }
}

// A handle opened before fork is refused in the child instead of sharing the parent's
// connection; the child opens the store anew.
TEST(ProcessTest, HandlesDoNotCrossFork) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string store_path = dir.path() + "/registry.db";
  Key hive, key;
  ASSERT_EQ(OpenHive(store_path, hive), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(hive, "K", "", 0, KEY_ALL_ACCESS, nullptr, key, nullptr), 0);
  Dword v = 7;
  ASSERT_EQ(RegSetValueEx(key, "V", REG_DWORD, reinterpret_cast<uint8_t*>(&v), 4), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Dword size = 4, read = 0;
    // The child's copy of the parent's handle must answer ERROR_INVALID_HANDLE; any other answer
    // exits with 2.
    if (RegQueryValueEx(key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size) !=
        ERROR_INVALID_HANDLE) {
      _exit(2);
    }
    Key own_hive, own_key;
    if (OpenHive(store_path, own_hive) != 0 ||
        RegOpenKeyEx(own_hive, "K", KEY_READ, own_key) != 0 ||
        RegQueryValueEx(own_key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size) != 0) {
      _exit(3);
    }
    _exit(read == 7 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's handle still works.
  Dword size = 4, read = 0;
  // The child's refused call and its exit leave the parent's handle working.
  EXPECT_EQ(RegQueryValueEx(key, "V", nullptr, reinterpret_cast<uint8_t*>(&read), &size), 0);
  EXPECT_EQ(read, 7u);
}

}  // namespace
}  // namespace orvi::reg::testing
