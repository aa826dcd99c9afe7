/*
 * Gives each test its own empty configuration store: SetUp makes a temporary directory, points
 * ORVI_ROOT at it and creates five keys, and TearDown deletes the directory. The static helpers
 * work on keys under LocalMachine through the reg layer. They create or delete keys, write values
 * of any type from raw bytes, and read values, value names and key existence back for checks.
 */
#pragma once
// A fresh configuration store per test under a temporary ORVI_ROOT, with the keys installation
// creates, and raw access for writing what the console never would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry/registry.h"

namespace orvi::common::testing {

class SchemaStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvi-common-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // ORVI_ROOT is set before any key is created, so the keys below land under this test's
    // directory. The 1 overwrites the value the previous test left.
    ASSERT_EQ(setenv("ORVI_ROOT", root_.c_str(), 1), 0);
    for (const char* path : {kProductKeyPath, kIpServerListKeyPath, kDefaultsKeyPath,
                             kPortParametersKeyPath, kSerialCommKeyPath}) {
      Create(path);
    }
  }

  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  static reg::Key Create(const std::string& path) {
    reg::Key key;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void, and this one returns the key.
    EXPECT_EQ(reg::RegCreateKeyEx(reg::Key::LocalMachine(), path.c_str(), "",
                                  reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr, key,
                                  nullptr),
              reg::ERROR_SUCCESS)
        << path << ": " << reg::LastStoreMessage();
    return key;
  }

  static void DeleteTree(const char* path) {
    ASSERT_EQ(reg::RegDeleteTree(reg::Key::LocalMachine(), path), reg::ERROR_SUCCESS) << path;
  }

  static void SetRaw(const std::string& path, const char* name, reg::Dword type,
                     const std::string& bytes) {
    reg::Key key = Create(path);
    ASSERT_EQ(reg::RegSetValueEx(key, name, type, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<reg::Dword>(bytes.size())),
              reg::ERROR_SUCCESS);
  }

  // The value's bytes, or "<absent>".
  static std::string Get(const std::string& path, const char* name, reg::Dword* type = nullptr) {
    reg::Key key;
    if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key) !=
        reg::ERROR_SUCCESS) {
      return "<absent>";
    }
    uint8_t buf[1024];
    reg::Dword size = sizeof buf;
    // A failed open and a failed query both read as "<absent>", so a check cannot tell a missing
    // key from a missing value.
    if (reg::RegQueryValueEx(key, name, type, buf, &size) != reg::ERROR_SUCCESS) return "<absent>";
    return std::string(reinterpret_cast<char*>(buf), size);
  }

  static bool KeyExists(const std::string& path) {
    reg::Key key;
    return reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key) ==
           reg::ERROR_SUCCESS;
  }

  static std::vector<std::string> ValueNames(const std::string& path) {
    std::vector<std::string> names;
    reg::Key key;
    if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key) !=
        reg::ERROR_SUCCESS) {
      return names;
    }
    char name[300];
    for (reg::Dword i = 0;; ++i) {
      // The size must be reset on every pass, because the call writes the length of the name it
      // returned into it.
      reg::Dword size = sizeof name;
      // Indexes run from 0 until the first failing call, which ends the enumeration.
      if (reg::RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr) != reg::ERROR_SUCCESS) {
        break;
      }
      // The name is built from its reported length rather than from a trailing zero.
      names.emplace_back(name, size);
    }
    return names;
  }

  std::string root_;
};

inline std::string PortKeyPath(const char* key_name) {
  // For example, PortKeyPath("ORVI5") is kPortParametersKeyPath followed by \ORVI5.
  return std::string(kPortParametersKeyPath) + "\\" + key_name;
}

}  // namespace orvi::common::testing
