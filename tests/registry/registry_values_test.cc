/*
 * Checks how values are stored, read back, listed and refused through the fixture's keys. Writes
 * go through SetBytes, SetDword or RegSetValueEx, and reads go through Get, RegQueryValueEx and
 * RegEnumValue. The tests compare bytes, reported sizes and result codes, including exactly what a
 * failing call writes into the caller's buffers and size fields. The last test runs calls inside
 * RunInTransaction and checks that the body's result decides whether its changes are kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/store_hive_test.h"

namespace orvi::reg::testing {
namespace {

using ValuesTest = StoreTest;
using Names = std::vector<std::string>;

using namespace std::string_literals;

// A mapping record as the console writes it: twelve elements, then two zero bytes.
const std::string kRecord = "IP\0Telnet\0"s + "2001\0"s + "1\0????????\0????????\0"s +
                            "????????\0????????\0"s + "1\0agsim-dadi\0echo\0echo\0\0\0"s;

// Each type round-trips byte for byte, with nothing added or checked. A REG_SZ without a
// terminator stays four bytes, an empty value stays empty and an unknown type number is kept as
// given.
TEST_F(ValuesTest, BytesComeBackAsWrittenWithTheirType) {
  Key key = Create("Product");
  struct Case {
    const char* name;
    Dword type;
    std::string bytes;
  };
  const Case cases[] = {
      {"COM5", REG_MULTI_SZ, kRecord},
      {"DosDevices", REG_SZ, std::string("COM5\0", 5)},  // the terminator counts
      {"Unterminated", REG_SZ, "COM6"},
      {"Binary", REG_BINARY, std::string("\0\xff\x80\0", 4)},
      {"Empty", REG_BINARY, ""},
      {"Latin\xe9", REG_EXPAND_SZ, std::string("caf\xe9\0", 5)},
      {"Odd type", 0x12345, "x"},
  };
  // All values are written before any is read, so a later write must not disturb an earlier value.
  for (const Case& c : cases) ASSERT_EQ(SetBytes(key, c.name, c.type, c.bytes), ERROR_SUCCESS);
  for (const Case& c : cases) {
    Dword type = 0;
    EXPECT_EQ(Get(key, c.name, &type), c.bytes) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
}

TEST_F(ValuesTest, QueryIntoATooSmallBufferCopiesNothing) {
  Key key = Create("Product");
  ASSERT_EQ(SetBytes(key, "COM5", REG_MULTI_SZ, kRecord), ERROR_SUCCESS);
  // kRecord is built from s literals, so its embedded zero bytes count in size().
  const Dword needed = static_cast<Dword>(kRecord.size());
  struct Case {
    Dword buffer;
    Result result;
  };
  const Case cases[] = {{0, ERROR_MORE_DATA},          {1, ERROR_MORE_DATA},
                        {needed - 1, ERROR_MORE_DATA}, {needed, ERROR_SUCCESS},
                        {needed + 1, ERROR_SUCCESS},   {250, ERROR_SUCCESS}};
  for (const Case& c : cases) {
    // Filling with 0xAA marks every byte the call touches; 300 bytes cover the largest capacity
    // tried.
    std::vector<uint8_t> buf(300, 0xAA);
    Dword size = c.buffer;
    Dword type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "COM5", &type, buf.data(), &size), c.result) << c.buffer;
    // size reports the full length whether or not the buffer was big enough.
    EXPECT_EQ(size, needed) << c.buffer;
    EXPECT_EQ(type, REG_MULTI_SZ);
    // On ERROR_MORE_DATA not even a prefix is copied.
    size_t copied = c.result == ERROR_SUCCESS ? needed : 0;
    EXPECT_EQ(std::memcmp(buf.data(), kRecord.data(), copied), 0);
    for (size_t i = copied; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAA) << c.buffer << " " << i;
  }
  // No buffer: the size alone.
  Dword size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "COM5", nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, needed);
  uint8_t byte;
  // A data buffer with no size to bound it is refused.
  EXPECT_EQ(RegQueryValueEx(key, "COM5", nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
  // With neither pointer given, the call only tests that the value exists.
  EXPECT_EQ(RegQueryValueEx(key, "COM5", nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, "COM6", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(ValuesTest, ValuesEnumerateInFirstCreationOrder) {
  Key key = Create("Product");
  // Names are written out of sort order, so the list shows creation order rather than name order.
  for (const char* name : {"COM9", "COM10", "COM5", "Alpha"}) {
    ASSERT_EQ(SetDword(key, name, 1), ERROR_SUCCESS);
  }
  EXPECT_EQ(ValueNames(key), (Names{"COM9", "COM10", "COM5", "Alpha"}));
  // Rewriting keeps the place (and the first spelling); deleting and writing again moves it last.
  ASSERT_EQ(SetBytes(key, "com10", REG_SZ, std::string("x\0", 2)), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (Names{"COM9", "COM10", "COM5", "Alpha"}));
  Dword type = 0;
  // The rewrite changed both the data and the type under the old name.
  EXPECT_EQ(Get(key, "COM10", &type), std::string("x\0", 2));
  EXPECT_EQ(type, REG_SZ);
  ASSERT_EQ(RegDeleteValue(key, "COM9"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "COM9", 2), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (Names{"COM10", "COM5", "Alpha", "COM9"}));
  // The second delete finds nothing.
  EXPECT_EQ(RegDeleteValue(key, "COM9"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, "COM9"), ERROR_FILE_NOT_FOUND);
}

TEST_F(ValuesTest, EnumerationNameBufferCountsTheTerminator) {
  Key params = Create("Params");
  Create("Params\\ORVI10");
  ASSERT_EQ(SetDword(params, "ORVI10", 7), ERROR_SUCCESS);
  struct Case {
    Dword capacity;
    Result result;
  };
  // ORVI10 is six characters, so a capacity of 7 is the least that fits it with its terminator.
  const Case cases[] = {
      {0, ERROR_MORE_DATA}, {6, ERROR_MORE_DATA}, {7, ERROR_SUCCESS}, {25, ERROR_SUCCESS}};
  for (const Case& c : cases) {
    for (bool values : {false, true}) {
      char name[32];
      std::memset(name, '#', sizeof name);
      Dword size = c.capacity;
      // The key ORVI10 and the value ORVI10 share a name, so subkey and value enumeration are held
      // to the same rule.
      Result r = values ? RegEnumValue(params, 0, name, &size, nullptr, nullptr, nullptr)
                        : RegEnumKeyEx(params, 0, name, &size);
      EXPECT_EQ(r, c.result) << c.capacity << (values ? " value" : " key");
      if (r == ERROR_SUCCESS) {
        // On success size is the length without the terminator.
        EXPECT_EQ(size, 6u);
        EXPECT_STREQ(name, "ORVI10");
      } else {
        // On failure neither size nor the buffer changes, so the caller gets no needed length from
        // this call.
        EXPECT_EQ(size, c.capacity);
        EXPECT_EQ(name[0], '#');
      }
    }
  }
  char name[32];
  Dword size = sizeof name;
  // Index 1 is past the single subkey and the single value.
  EXPECT_EQ(RegEnumKeyEx(params, 1, name, &size), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValue(params, 1, name, &size, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// A reader with a fixed buffer goes on past a value too long for it (it sees the name but no
// data) and reads the others whole.
TEST_F(ValuesTest, EnumerationSkipsValuesLongerThanTheReadersBuffer) {
  // far is 70 bytes against the reader's 50-byte buffer; near's 10 bytes fit.
  Key list = Create("IPServerList");
  const std::string long_entry(70, 'x');
  ASSERT_EQ(SetBytes(list, "far", REG_MULTI_SZ, long_entry), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(list, "near", REG_SZ, std::string("127.0.0.1\0", 10)), ERROR_SUCCESS);

  struct Seen {
    Result result;
    std::string name;
    Dword data_size;
    std::string data;
  };
  std::vector<Seen> seen;
  for (Dword i = 0;; ++i) {
    char name[25];
    Dword name_size = sizeof name;
    uint8_t data[50];
    std::memset(data, 0, sizeof data);
    Dword data_size = sizeof data;
    Dword type = 0;
    Result r = RegEnumValue(list, i, name, &name_size, &type, data, &data_size);
    // Only ERROR_NO_MORE_ITEMS ends the walk; ERROR_MORE_DATA is recorded and the next index is
    // tried.
    if (r == ERROR_NO_MORE_ITEMS) break;
    // name_size comes back as the name's length, so the string holds just the name.
    seen.push_back({r, std::string(name, name_size), data_size,
                    std::string(reinterpret_cast<char*>(data), sizeof data)});
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].result, ERROR_MORE_DATA);
  EXPECT_EQ(seen[0].name, "far");
  EXPECT_EQ(seen[0].data_size, 70u);
  // The zeroed buffer stays zero for the value that did not fit, while data_size reports its full
  // 70 bytes.
  EXPECT_EQ(seen[0].data, std::string(50, '\0'));
  EXPECT_EQ(seen[1].result, ERROR_SUCCESS);
  EXPECT_EQ(seen[1].name, "near");
  EXPECT_EQ(seen[1].data_size, 10u);
  EXPECT_EQ(seen[1].data.substr(0, 10), std::string("127.0.0.1\0", 10));
}

TEST_F(ValuesTest, DefaultValueIsNamedByNullOrEmpty) {
  Key key = Create("K");
  // A null name writes the value that the empty name reads.
  ASSERT_EQ(SetBytes(key, nullptr, REG_SZ, std::string("d\0", 2)), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, ""), std::string("d\0", 2));
  EXPECT_EQ(ValueNames(key), Names{""});
  EXPECT_EQ(RegDeleteValue(key, ""), ERROR_SUCCESS);
  // Get gives <absent> when the value is missing.
  EXPECT_EQ(Get(key, nullptr), "<absent>");
}

TEST_F(ValuesTest, BadArgumentsAreRefused) {
  Key key = Create("K");
  // Null data is accepted only with a length of zero.
  EXPECT_EQ(RegSetValueEx(key, "V", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "V", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  const std::string long_name(kMaxValueNameChars + 1, 'v');
  EXPECT_EQ(SetDword(key, long_name.c_str(), 1), ERROR_INVALID_PARAMETER);
  const std::string longest(kMaxValueNameChars, 'v');
  EXPECT_EQ(SetDword(key, longest.c_str(), 1), ERROR_SUCCESS);
  char name[8];
  Dword size = sizeof name;
  // A null name buffer, a null name size, and data without a data size are each refused.
  EXPECT_EQ(RegEnumKeyEx(key, 0, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValue(key, 0, name, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  uint8_t data[4];
  EXPECT_EQ(RegEnumValue(key, 0, name, &size, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(ValuesTest, TransactionKeepsAllOrNothing) {
  Key key = Create("Product");
  ASSERT_EQ(SetDword(key, "Before", 1), ERROR_SUCCESS);
  Key created;
  // The result the body returns decides the transaction.
  Result r = RunInTransaction(hive_, [&]() -> Result {
    Result w = SetDword(key, "A", 1);
    if (w == ERROR_SUCCESS) w = RegDeleteValue(key, "Before");
    if (w == ERROR_SUCCESS) {
      w = RegCreateKeyEx(hive_, "New", nullptr, 0, KEY_ALL_ACCESS, nullptr, created, nullptr);
    }
    if (w == ERROR_SUCCESS) w = RegDeleteValue(key, "Missing");  // fails: all is undone
    return w;
  });
  EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ValueNames(key), Names{"Before"});
  EXPECT_EQ(SubkeyNames(hive_), Names{"Product"});
  Dword size = 0;
  // The key made inside the rolled-back transaction no longer exists, so its handle answers
  // ERROR_KEY_DELETED.
  EXPECT_EQ(RegQueryValueEx(created, "X", nullptr, nullptr, &size), ERROR_KEY_DELETED);

  r = RunInTransaction(hive_, [&]() -> Result {
    Result w = SetDword(key, "A", 1);
    // A call that fails inside is undone alone when the body goes on.
    if (w == ERROR_SUCCESS) {
      // The failure is checked but not returned, so the body goes on.
      EXPECT_EQ(RegDeleteValue(key, "Missing"), ERROR_FILE_NOT_FOUND);
    }
    if (w == ERROR_SUCCESS) w = SetDword(key, "B", 2);
    return w;
  });
  EXPECT_EQ(r, ERROR_SUCCESS);
  // Before was never deleted in this run; A and B follow it in creation order.
  EXPECT_EQ(ValueNames(key), (Names{"Before", "A", "B"}));
}

}  // namespace
}  // namespace orvi::reg::testing
