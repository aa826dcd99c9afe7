/*
 * Gives each connect test an empty configuration store under a temporary ORVI_ROOT with four keys
 * created, removed again after the test. The free functions build value bytes: MultiString lays
 * out a multi-string, and MappingBuffer pads one to the mapping record size. The static helpers
 * write those bytes under LocalMachine in the forms used for IP servers, port mappings and login
 * entries.
 */
#pragma once
// A fresh configuration store per test under a temporary ORVI_ROOT, with the keys installation
// creates, and helpers that write values the way the console does, or raw.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/registry_paths.h"
#include "platform/registry/registry.h"

namespace orvi::testing {

// A multi-string: each element and its zero byte, then one more zero byte.
inline std::vector<uint8_t> MultiString(std::initializer_list<std::string_view> elements) {
  // The size starts at 1 for the final zero. For example, {"a", "bc"} needs 1 + 2 + 3 = 6 bytes:
  // a\0bc\0\0.
  size_t size = 1;
  for (std::string_view e : elements) size += e.size() + 1;
  // The vector is zero-filled, so the loop only places text, and the byte skipped after each
  // element is already its terminator.
  std::vector<uint8_t> bytes(size, 0);
  size_t at = 0;
  for (std::string_view e : elements) {
    std::memcpy(bytes.data() + at, e.data(), e.size());
    at += e.size() + 1;
  }
  return bytes;
}

// A mapping record as the service reads it: the record in a cleared 250-byte buffer.
inline std::vector<uint8_t> MappingBuffer(std::initializer_list<std::string_view> elements) {
  std::vector<uint8_t> bytes = MultiString(elements);
  // Shorter results are padded with zeros up to kMappingRecordBytes; longer ones are returned
  // unchanged.
  if (bytes.size() < common::kMappingRecordBytes) bytes.resize(common::kMappingRecordBytes, 0);
  return bytes;
}

class ConnectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvi-connect-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ASSERT_EQ(setenv("ORVI_ROOT", root_.c_str(), 1), 0);
    for (const char* path : {common::kProductKeyPath, common::kIpServerListKeyPath,
                             common::kDefaultsKeyPath, common::kPortParametersKeyPath}) {
      Create(path);
    }
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  static reg::Key Create(const std::string& path) {
    reg::Key key;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function and this one
    // returns the key.
    EXPECT_EQ(reg::RegCreateKeyEx(reg::Key::LocalMachine(), path.c_str(), "",
                                  reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr, key,
                                  nullptr),
              reg::ERROR_SUCCESS)
        << path << ": " << reg::LastStoreMessage();
    return key;
  }

  static void Set(const std::string& path, const char* name, reg::Dword type,
                  const std::vector<uint8_t>& bytes) {
    reg::Key key = Create(path);
    ASSERT_EQ(reg::RegSetValueEx(key, name, type, bytes.data(),
                                 static_cast<reg::Dword>(bytes.size())),
              reg::ERROR_SUCCESS);
  }

  static void SetString(const std::string& path, const char* name, std::string_view text) {
    // The stored REG_SZ bytes include the terminating zero.
    std::vector<uint8_t> bytes(text.size() + 1, 0);
    std::memcpy(bytes.data(), text.data(), text.size());
    Set(path, name, reg::REG_SZ, bytes);
  }

  static void DeleteTree(const char* path) {
    ASSERT_EQ(reg::RegDeleteTree(reg::Key::LocalMachine(), path), reg::ERROR_SUCCESS) << path;
  }

  // The console's form of an IP server entry: address, protocol, zero bytes.
  static void AddIpServer(const char* name, std::string_view address, std::string_view protocol) {
    // The value is exactly protocol.size() + kIpServerEntryLengthBase bytes and zero-filled, so
    // everything after the protocol stays zero.
    std::vector<uint8_t> bytes(protocol.size() + common::kIpServerEntryLengthBase, 0);
    std::memcpy(bytes.data(), address.data(), address.size());
    // The protocol starts one byte past the address, leaving the fill's zero between them as the
    // address terminator.
    std::memcpy(bytes.data() + address.size() + 1, protocol.data(), protocol.size());
    Set(common::kIpServerListKeyPath, name, reg::REG_MULTI_SZ, bytes);
  }

  static void AddMapping(const char* port, std::initializer_list<std::string_view> elements) {
    Set(common::kProductKeyPath, port, reg::REG_MULTI_SZ, MultiString(elements));
  }

  static void AddServerLogin(const char* server, std::initializer_list<std::string_view> strings) {
    Set(common::kDefaultsKeyPath, server, reg::REG_MULTI_SZ, MultiString(strings));
  }

  static void AddDefaultLogin(std::initializer_list<std::string_view> strings) {
    // The default login goes under the same defaults key as the per-server entries, under its own
    // value name.
    Set(common::kDefaultsKeyPath, common::kDefaultLoginValueName, reg::REG_MULTI_SZ,
        MultiString(strings));
  }

  std::string root_;
};

}  // namespace orvi::testing
