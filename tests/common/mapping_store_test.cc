/*
 * Tests the store that keeps one mapping record per port name as a REG_MULTI_SZ value under
 * kProductKeyPath. It uses the byte form built and parsed by the record functions. A write
 * replaces any earlier value of the same name, and a read goes through either reader and fails for
 * data larger than the record buffer. A write does not create the key. The Direct helper builds a
 * direct record with a login name and an unset password.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/mapping_record_store.h"
#include "common/unset_marker.h"
#include "tests/common/bytes.h"
#include "tests/support/store_root_test.h"

namespace orvi::common {
namespace {

using testing::operator""_b;

class MappingStore : public orvi::testing::StoreRootTest {};

MappingRecord Direct(const char* host) {
  MappingRecord r;
  SetField(r.network, kNetworkIp);
  SetField(r.protocol, kProtocolTelnet);
  SetField(r.port_number, "2323");
  r.auth_flag = kAuthOwnLogin;
  SetField(r.login_prompt, "login:");
  SetField(r.password_prompt, "Password:");
  SetField(r.login_name, "joe");
  // The unset marker is stored as it is, as the bytes below show.
  SetField(r.password, kUnsetText);
  r.map_kind = kMapKindDirect;
  SetField(r.server_name, host);
  return r;
}

TEST_F(MappingStore, DirectRecordReadsBackWithEmptyLineNamesAndKind2) {
  ASSERT_EQ(WriteMappingRecord("COM5", Direct("10.0.0.9")), reg::ERROR_SUCCESS);
  reg::Dword type = 0;
  const std::string stored = Get(kProductKeyPath, "COM5", &type);
  EXPECT_EQ(type, reg::REG_MULTI_SZ);
  // The stored record has ten elements. The auth flag is stored as "0" and the password as the
  // marker, followed by kind "2", the host and two closing zeros.
  EXPECT_EQ(stored,
            "IP\0Telnet\0" "2323\0" "0\0login:\0Password:\0joe\0????????\0" "2\0" "10.0.0.9\0\0\0"_b);

  for (MappingReader reader : {MappingReader::kConsole, MappingReader::kService}) {
    MappingRecord back;
    // Seeded so the test shows the read clears line names a direct record does not carry.
    SetField(back.general_line, "stale");
    ASSERT_EQ(ReadMappingRecord("COM5", reader, &back), 0);
    EXPECT_EQ(back.map_kind, kMapKindDirect);
    EXPECT_STREQ(back.server_name, "10.0.0.9");
    EXPECT_STREQ(back.general_line, "");
    EXPECT_STREQ(back.specific_line, "");
    EXPECT_STREQ(back.login_name, "joe");
    EXPECT_TRUE(IsUnset(back.password));
  }
}

TEST_F(MappingStore, RewritingReplacesTheEarlierRecord) {
  ASSERT_EQ(WriteMappingRecord("COM5", Direct("first")), reg::ERROR_SUCCESS);
  ASSERT_EQ(WriteMappingRecord("COM5", Direct("second")), reg::ERROR_SUCCESS);
  MappingRecord back;
  ASSERT_EQ(ReadMappingRecord("COM5", MappingReader::kConsole, &back), 0);
  EXPECT_STREQ(back.server_name, "second");
}

TEST_F(MappingStore, RecordLongerThan250BytesIsAbsent) {
  const std::string head = "IP\0Raw\0" "23\0" "1\0a\0b\0c\0d\0" "1\0"_b;
  for (size_t total : {250u, 251u}) {
    // The 22-byte head, the 'S' padding and three zeros total exactly 250 or 251 bytes.
    const std::string bytes = head + std::string(total - head.size() - 3, 'S') + "\0\0\0"_b;
    ASSERT_EQ(bytes.size(), total);
    SetRaw(kProductKeyPath, "COM7", reg::REG_MULTI_SZ, bytes);
    MappingRecordData data;
    const int expect = total <= kMappingRecordBytes ? 0 : -1;
    EXPECT_EQ(ReadMappingRecordData("COM7", &data), expect) << total;
    MappingRecord r;
    EXPECT_EQ(ReadMappingRecord("COM7", MappingReader::kService, &r), expect) << total;
    // A failed read leaves the record's network empty.
    EXPECT_EQ(r.network[0] != '\0', expect == 0) << total;
  }
}

TEST_F(MappingStore, MissingValueOrKeyIsNoMappingAndWriteDoesNotCreateTheKey) {
  MappingRecord r;
  EXPECT_EQ(ReadMappingRecord("COM9", MappingReader::kConsole, &r), -1);
  ASSERT_EQ(WriteMappingRecord("COM9", Direct("h")), reg::ERROR_SUCCESS);
  DeleteTree(kProductKeyPath);
  EXPECT_EQ(ReadMappingRecord("COM9", MappingReader::kConsole, &r), -1);
  // With the key deleted, the write fails with ERROR_FILE_NOT_FOUND instead of creating the key.
  // The delete then returns -1.
  EXPECT_EQ(WriteMappingRecord("COM9", Direct("h")), reg::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(kProductKeyPath));
  EXPECT_EQ(DeleteMappingRecord("COM9"), -1);
}

TEST_F(MappingStore, DeleteMatchesThePortNameExactly) {
  ASSERT_EQ(WriteMappingRecord("COM5", Direct("a")), reg::ERROR_SUCCESS);
  ASSERT_EQ(WriteMappingRecord("COM6", Direct("b")), reg::ERROR_SUCCESS);
  // The store finds "com7" for "COM7", but the delete compares case-sensitively.
  SetRaw(kProductKeyPath, "com7", reg::REG_MULTI_SZ, "IP\0\0\0"_b);

  // The delete returns 0 when no name matches exactly and 1 when it removes a value. A second
  // delete of COM5 finds nothing.
  EXPECT_EQ(DeleteMappingRecord("COM7"), 0);
  EXPECT_EQ(DeleteMappingRecord("COM5"), 1);
  EXPECT_EQ(DeleteMappingRecord("COM5"), 0);
  EXPECT_EQ(ValueNames(kProductKeyPath), (std::vector<std::string>{"COM6", "com7"}));
}

TEST_F(MappingStore, InvalidWritesAreRefused) {
  MappingRecord bad = Direct("h");
  // A server name with no terminator makes the write fail, as does an empty port name, and nothing
  // is stored.
  std::fill(std::begin(bad.server_name), std::end(bad.server_name), 'x');
  EXPECT_EQ(WriteMappingRecord("COM5", bad), reg::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WriteMappingRecord("", Direct("h")), reg::ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(ValueNames(kProductKeyPath).empty());
}

}  // namespace
}  // namespace orvi::common
