/*
 * Each test gets a TempRoot that sets ORVI_ROOT, and SetUp then creates the installed keys with
 * CreateProductKeys, so helpers that address Key::LocalMachine() land in that fresh store. The
 * static helpers open or create a key on each call and drop it on return, so no key stays open
 * between calls. Writers fail the test on a store error, and the Add helpers build the
 * multi-string forms the console stores. Readers return "<absent>" or an empty list instead of
 * failing, so a test can check that something is missing.
 */
#pragma once
// A fresh configuration store per test under a temporary ORVI_ROOT, with the keys installation
// creates, and helpers that write values the way the console does, or raw (what the console
// never would).

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry/registry.h"
#include "tests/support/product_keys.h"
#include "tests/support/temp_root.h"

namespace orvi::testing {

class StoreRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a folder, ORVI_ROOT was never set, so the keys below would not be made in a fresh
    // store.
    ASSERT_TRUE(root_dir_.Valid());
    root_ = root_dir_.path();
    std::string failed;
    // The failed key path and the store's last message show which installation key could not be
    // made.
    ASSERT_TRUE(CreateProductKeys(&failed)) << failed << ": " << reg::LastStoreMessage();
  }

  // Creates or opens path under the machine root with full access; a failure is recorded with the
  // store's message, but the default key is still returned.
  static reg::Key Create(const std::string& path) {
    reg::Key key;
    EXPECT_EQ(reg::RegCreateKeyEx(reg::Key::LocalMachine(), path.c_str(), "",
                                  reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr, key,
                                  nullptr),
              reg::ERROR_SUCCESS)
        << path << ": " << reg::LastStoreMessage();
    return key;
  }

  // An ASSERT inside a void helper returns only from the helper, so the calling test keeps running
  // unless it checks HasFatalFailure; the same holds for Set.
  static void DeleteTree(const char* path) {
    ASSERT_EQ(reg::RegDeleteTree(reg::Key::LocalMachine(), path), reg::ERROR_SUCCESS) << path;
  }

  // Goes through Create, so the key is made first when absent; the stored size is the vector's
  // byte count, with no terminator added.
  static void Set(const std::string& path, const char* name, reg::Dword type,
                  const std::vector<uint8_t>& bytes) {
    reg::Key key = Create(path);
    ASSERT_EQ(reg::RegSetValueEx(key, name, type, bytes.data(),
                                 static_cast<reg::Dword>(bytes.size())),
              reg::ERROR_SUCCESS);
  }

  // For bytes the console would never write, such as a string without its zero byte.
  static void SetRaw(const std::string& path, const char* name, reg::Dword type,
                     const std::string& bytes) {
    Set(path, name, type, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  // Stores the text plus one zero byte: "COM3" becomes the five bytes 43 4F 4D 33 00.
  static void SetString(const std::string& path, const char* name, std::string_view text) {
    std::vector<uint8_t> bytes(text.size() + 1, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    Set(path, name, reg::REG_SZ, bytes);
  }

  // The value's bytes, or "<absent>".
  static std::string Get(const std::string& path, const char* name, reg::Dword* type = nullptr) {
    // Opens read-only, so a missing key reads as "<absent>" and is not created.
    reg::Key key;
    if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), path.c_str(), reg::KEY_READ, key) !=
        reg::ERROR_SUCCESS) {
      return "<absent>";
    }
    uint8_t buf[1024];
    // size comes back as the value's length, which may be shorter than the buffer.
    reg::Dword size = sizeof buf;
    if (reg::RegQueryValueEx(key, name, type, buf, &size) != reg::ERROR_SUCCESS) return "<absent>";
    return std::string(reinterpret_cast<char*>(buf), size);
  }

  // Read access is enough to tell whether the key exists; the key is dropped on return.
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
      reg::Dword size = sizeof name;
      // Unlike the hive fixture, any enumeration error just ends the list, and a missing key gives
      // an empty list.
      if (reg::RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr) != reg::ERROR_SUCCESS) {
        break;
      }
      names.emplace_back(name, size);
    }
    return names;
  }

  // The console's form of an IP server entry: address, protocol, zero bytes.
  static void AddIpServer(const char* name, std::string_view address, std::string_view protocol) {
    // The length depends on the protocol only, so the address and its zero byte must fit within
    // kIpServerEntryLengthBase; every byte after the protocol stays zero.
    std::vector<uint8_t> bytes(protocol.size() + common::kIpServerEntryLengthBase, 0);
    std::memcpy(bytes.data(), address.data(), address.size());
    // The protocol starts one byte past the address, which leaves the zero byte that ends the
    // address.
    std::memcpy(bytes.data() + address.size() + 1, protocol.data(), protocol.size());
    Set(common::kIpServerListKeyPath, name, reg::REG_MULTI_SZ, bytes);
  }

  static void AddMapping(const char* port, std::initializer_list<std::string_view> elements) {
    // Mapping values sit directly under the product key, named by port, in plain MultiString form
    // without MappingBuffer's padding.
    Set(common::kProductKeyPath, port, reg::REG_MULTI_SZ, MultiString(elements));
  }

  static void AddServerLogin(const char* server, std::initializer_list<std::string_view> strings) {
    Set(common::kDefaultsKeyPath, server, reg::REG_MULTI_SZ, MultiString(strings));
  }

  static void AddDefaultLogin(std::initializer_list<std::string_view> strings) {
    // The default login is a value of the defaults key named kDefaultLoginValueName, beside the
    // per-server values that AddServerLogin writes.
    Set(common::kDefaultsKeyPath, common::kDefaultLoginValueName, reg::REG_MULTI_SZ,
        MultiString(strings));
  }

  // Sets ORVI_ROOT while the fixture lives and unsets it in its destructor, so each test's store
  // is its own.
  TempRoot root_dir_{"orvi-store"};
  std::string root_;
};

}  // namespace orvi::testing
