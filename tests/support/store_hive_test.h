/*
 * Gives each test its own store file, registry.db in a TempDir, opened as a hive by OpenHive in
 * SetUp, and every helper then works under hive_ instead of the machine root. SetUp's assertions
 * stop the test before its body when the folder could not be made or the hive would not open, and
 * report LastStoreMessage. Create, SubkeyNames and ValueNames record failures with EXPECT so the
 * test goes on after them; the setters and Get hand results back for the test to check. Members
 * are destroyed in reverse order, so hive_ goes before dir_ removes the folder.
 */
#pragma once
// A fresh store file of its own per test (opened as a hive, not through ORVI_ROOT) in a
// temporary folder, removed afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

namespace orvi::reg::testing {

using orvi::testing::TempDir;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means mkdtemp failed; a fatal failure in SetUp keeps gtest from running the
    // test body.
    ASSERT_FALSE(dir_.path().empty());
    store_path_ = dir_.path() + "/registry.db";
    ASSERT_EQ(OpenHive(store_path_, hive_), ERROR_SUCCESS) << LastStoreMessage();
  }

  // Opens or creates the key under this test's hive, not the machine root; a failure marks the
  // test failed, but the default-constructed key is still returned.
  Key Create(const char* path, Dword sam = KEY_ALL_ACCESS) {
    Key key;
    EXPECT_EQ(RegCreateKeyEx(hive_, path, "", REG_OPTION_NON_VOLATILE, sam, nullptr, key, nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  // The string is taken as raw bytes, so embedded zero bytes and a missing terminator reach the
  // store exactly as given.
  static Result SetBytes(const Key& key, const char* name, Dword type, const std::string& bytes) {
    return RegSetValueEx(key, name, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                         static_cast<Dword>(bytes.size()));
  }

  // Stores the four bytes of value in host byte order; on a little-endian host, 1 becomes 01 00 00
  // 00.
  static Result SetDword(const Key& key, const char* name, Dword value) {
    return RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&value),
                         sizeof value);
  }

  // The value's bytes read through a buffer large enough; empty on failure.
  static std::string Get(const Key& key, const char* name, Dword* type = nullptr) {
    uint8_t buf[4096];
    Dword size = sizeof buf;
    // size goes in as the buffer's capacity and comes back as the value's length, which bounds the
    // string built below.
    if (RegQueryValueEx(key, name, type, buf, &size) != ERROR_SUCCESS) return "<absent>";
    return std::string(reinterpret_cast<char*>(buf), size);
  }

  static std::vector<std::string> SubkeyNames(const Key& key) {
    std::vector<std::string> names;
    char name[300];
    // size is reset on each round because the call overwrites it with the name's length; any
    // result other than ERROR_NO_MORE_ITEMS also ends the list, but fails the test.
    for (Dword i = 0;; ++i) {
      Dword size = sizeof name;
      Result r = RegEnumKeyEx(key, i, name, &size);
      if (r != ERROR_SUCCESS) {
        EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(name, size);
    }
    return names;
  }

  static std::vector<std::string> ValueNames(const Key& key) {
    std::vector<std::string> names;
    char name[300];
    // Same loop as SubkeyNames, over value names; type, data and data size are not asked for.
    for (Dword i = 0;; ++i) {
      Dword size = sizeof name;
      Result r = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr);
      if (r != ERROR_SUCCESS) {
        EXPECT_EQ(r, ERROR_NO_MORE_ITEMS);
        break;
      }
      names.emplace_back(name, size);
    }
    return names;
  }

  TempDir dir_;
  std::string store_path_;
  Key hive_;
};

}  // namespace orvi::reg::testing
