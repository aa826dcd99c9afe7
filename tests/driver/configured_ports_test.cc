// Which ports the store configures, what changes between two readings, the link folder, and
// which store-folder events count.

#include "driver/orvidriver/configured_ports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "common/port_keys.h"
#include "common/registry_paths.h"
#include "driver/orvidriver/inotify_watch.h"
#include "driver/orvidriver/port_links.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_root.h"

namespace orvi::driver {
namespace {

using testing::TempRoot;
using Names = std::vector<std::string>;

// A port key written by hand, so that its name and DosDevices can be anything.
void RawPortKey(const char* key_name, const char* dos_devices) {
  reg::Key key;
  // The store separates key path parts with a backslash.
  const std::string path = std::string(common::kPortParametersKeyPath) + "\\" + key_name;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::Key::LocalMachine(), path.c_str(), "", 0,
                                reg::KEY_ALL_ACCESS, nullptr, key, nullptr),
            reg::ERROR_SUCCESS);
  // The size counts the terminating NUL: "COM5" is written as 5 bytes.
  ASSERT_EQ(reg::RegSetValueEx(key, common::kDosDevicesValueName, reg::REG_SZ,
                               reinterpret_cast<const uint8_t*>(dos_devices),
                               static_cast<reg::Dword>(std::strlen(dos_devices) + 1)),
            reg::ERROR_SUCCESS);
}

// Names read, and what the reading says.
Names Read(reg::Result* result) {
  // Seeding the list with "left over" shows that ReadConfiguredPorts replaces what it is given. No
  // expected list contains that name.
  Names ports{"left over"};
  *result = ReadConfiguredPorts(&ports);
  return ports;
}

// With no port parameters key, the reading returns an empty list and success, not file-not-found.
TEST(ConfiguredPorts, NoParametersKeyMeansNoPorts) {
  TempRoot root;
  ASSERT_TRUE(root.Valid());
  // Starting at -1 means a result left unchanged fails the success check.
  reg::Result r = -1;
  EXPECT_TRUE(Read(&r).empty());
  EXPECT_EQ(r, reg::ERROR_SUCCESS);
}

// A store that cannot be read is not a store without ports: the reading says it failed.
TEST(ConfiguredPorts, UnreadableStoreIsAFailureNotAnEmptyList) {
  // Each case puts something at the store's path that is not a readable store. The reading must
  // then give an empty list and an error.
  struct Case {
    const char* what;
    void (*spoil)(const std::string& store);
  };
  const Case cases[] = {
      {"garbage", [](const std::string& store) {
         // A file of 8192 identical bytes exists but is not a store.
         std::ofstream(store, std::ios::binary) << std::string(8192, '\x5a');
       }},
      {"a folder", [](const std::string& store) { ASSERT_EQ(mkdir(store.c_str(), 0755), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    ASSERT_TRUE(root.Valid());
    c.spoil(root / "registry.db");
    // Starting at success means only a reported failure passes. File-not-found is excluded too,
    // because that would read like a missing key.
    reg::Result r = reg::ERROR_SUCCESS;
    EXPECT_TRUE(Read(&r).empty());
    EXPECT_NE(r, reg::ERROR_SUCCESS);
    EXPECT_NE(r, reg::ERROR_FILE_NOT_FOUND);
  }
}

// COM5 was created before COM10, yet COM10 comes first. The second key naming COM5 adds nothing,
// and the four unusable DosDevices values (slash, leading dots, too long, a space) are dropped
// without failing the reading.
TEST(ConfiguredPorts, StoreOrderEachNameOnceOnlyNamesThatCanBeLinks) {
  TempRoot root;
  ASSERT_TRUE(root.Valid());
  ASSERT_EQ(common::CreatePortKey("COM5", 0, 30), reg::ERROR_SUCCESS);
  ASSERT_EQ(common::CreatePortKey("COM10", 1, 0), reg::ERROR_SUCCESS);
  RawPortKey("ORVI6", "COM5");           // a second key naming COM5
  RawPortKey("ORVI7", "COM/7");          // would put the link elsewhere
  RawPortKey("ORVI8", "..M8");           // hidden name
  RawPortKey("ORVI9", "COM123456789");   // longer than the service reads
  RawPortKey("ORVIX", "COM 1");          // not a port name
  reg::Result r = -1;
  EXPECT_EQ(Read(&r), (Names{"COM10", "COM5"}));
  EXPECT_EQ(r, reg::ERROR_SUCCESS);
}

// "COM12345" (8 characters) passes and "COM123456" (9) fails, which puts the length limit between
// them. A bare "COM", an empty name, a slash, a backslash and a leading dot are all refused.
TEST(ConfiguredPorts, LinkableNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {{"COM5", true},   {"COM64", true},  {"COM/5", false}, {".COM5", false},
                        {"COM", false},   {"", false},      {"COM\\5", false}, {"COM12345", true},
                        {"COM123456", false}};
  for (const auto& c : cases) EXPECT_EQ(IsLinkablePortName(c.name), c.ok) << c.name;
}

// added is what is wanted but not current, and removed is what is current but not wanted. A name
// wanted twice is added once.
TEST(ConfiguredPorts, DiffNamesAddedAndRemoved) {
  struct Case {
    Names current, wanted, added, removed;
  };
  const Case cases[] = {
      {{}, {"COM5"}, {"COM5"}, {}},
      {{"COM5"}, {}, {}, {"COM5"}},
      {{"COM5", "COM6"}, {"COM6", "COM7"}, {"COM7"}, {"COM5"}},
      {{"COM5"}, {"COM5"}, {}, {}},
      {{"COM5"}, {"com5"}, {"com5"}, {"COM5"}},  // names compare exactly
      {{}, {"COM5", "COM5"}, {"COM5"}, {}},
  };
  for (const auto& c : cases) {
    // The vectors are compared whole, so order within each list matters as well.
    const PortChanges d = DiffPorts(c.current, c.wanted);
    EXPECT_EQ(d.added, c.added);
    EXPECT_EQ(d.removed, c.removed);
  }
}

// Point creates a link or replaces one. It refuses a regular file with a port's name, and so does
// Remove, leaving the file in place. RemoveStale deletes the two COM links (COM5 and COM3) but
// keeps the unrelated link "other" and the regular file.
TEST(PortLinks, PointReplaceRemoveAndLeaveOthersFilesAlone) {
  TempRoot root;
  ASSERT_TRUE(root.Valid());
  PortLinks links(root / "dev");
  ASSERT_EQ(links.Prepare(), 0);
  ASSERT_EQ(links.Point("COM5", "/dev/pts/41"), 0);
  char target[64] = {};
  // readlink does not add a NUL. The zeroed buffer and the size-1 limit keep the target a C
  // string.
  ASSERT_GT(readlink((root / "dev/COM5").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/pts/41");
  ASSERT_EQ(links.Point("COM5", "/dev/pts/42"), 0);
  // The buffer is zeroed again so that a shorter new target could not keep the tail of the old
  // one.
  std::memset(target, 0, sizeof target);
  ASSERT_GT(readlink((root / "dev/COM5").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "/dev/pts/42");

  std::ofstream(root / "dev/COM9") << "someone's file";
  EXPECT_EQ(links.Point("COM9", "/dev/pts/43"), -1);
  EXPECT_EQ(links.Remove("COM9"), -1);
  struct stat st {};
  ASSERT_EQ(lstat((root / "dev/COM9").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  ASSERT_EQ(symlink("/etc/hostname", (root / "dev/other").c_str()), 0);
  ASSERT_EQ(symlink("/dev/pts/99", (root / "dev/COM3").c_str()), 0);
  EXPECT_EQ(links.RemoveStale(), 2);  // COM5 and COM3
  EXPECT_NE(lstat((root / "dev/COM3").c_str(), &st), 0);
  EXPECT_EQ(lstat((root / "dev/other").c_str(), &st), 0);
  EXPECT_EQ(lstat((root / "dev/COM9").c_str(), &st), 0);
  EXPECT_EQ(links.Remove("COM5"), 0);  // already gone: nothing to do
}

// The store file and its -wal and -journal companions count. -shm, a longer name, another file and
// an empty name do not.
TEST(StoreEvents, OnlyTheStoreAndItsLogCount) {
  struct Case {
    const char* name;
    bool counts;
  };
  const Case cases[] = {{"registry.db", true},      {"registry.db-wal", true},
                        {"registry.db-journal", true}, {"registry.db-shm", false},
                        {"registry.dbx", false},    {"other.db", false},
                        {"", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsStoreFileEvent("registry.db", c.name), c.counts) << c.name;
  }
}

}  // namespace
}  // namespace orvi::driver
