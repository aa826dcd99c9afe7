#pragma once
// The configuration store: a registry of keys and typed values in one SQLite file, shared by the
// service, the console, the port driver and orvireg, with the calls, types and result codes that
// the system's configuration code is written against.
//
// What holds:
// - Key and value names are case-insensitive and case-preserving; path separator is '\'.
// - Subkeys enumerate in case-insensitive name order (ORVI10 before ORVI5); values in the order
//   they were first created (rewriting a value keeps its place).
// - A query into a buffer that is too small answers ERROR_MORE_DATA, reports the size needed and
//   copies nothing.
// - Every write is one transaction: a reader in another process sees the old value or the new one.
// - A store that cannot be opened, is not a store or is corrupt gives a result code (see
//   ResultText / LastStoreMessage), never a crash.
//
// Thread use: any thread may call any function; calls on one store are serialised inside.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvi::reg {

using Result = int32_t;
using Dword = uint32_t;

// Result codes, the platform's own numbers.
inline constexpr Result ERROR_SUCCESS = 0;
inline constexpr Result ERROR_FILE_NOT_FOUND = 2;
inline constexpr Result ERROR_ACCESS_DENIED = 5;
inline constexpr Result ERROR_INVALID_HANDLE = 6;
inline constexpr Result ERROR_OUTOFMEMORY = 14;
inline constexpr Result ERROR_INVALID_PARAMETER = 87;
inline constexpr Result ERROR_MORE_DATA = 234;
inline constexpr Result ERROR_NO_MORE_ITEMS = 259;
inline constexpr Result ERROR_BADDB = 1009;           // file is not a store, or corrupt
inline constexpr Result ERROR_CANTOPEN = 1011;        // file cannot be opened or created
inline constexpr Result ERROR_CANTREAD = 1012;
inline constexpr Result ERROR_CANTWRITE = 1013;       // includes a store locked for too long
inline constexpr Result ERROR_KEY_DELETED = 1018;     // the handle's key was deleted meanwhile
inline constexpr Result ERROR_CHILD_MUST_BE_VOLATILE = 1021;

// Value types.
inline constexpr Dword REG_NONE = 0;
inline constexpr Dword REG_SZ = 1;
inline constexpr Dword REG_EXPAND_SZ = 2;
inline constexpr Dword REG_BINARY = 3;
inline constexpr Dword REG_DWORD = 4;
inline constexpr Dword REG_MULTI_SZ = 7;
inline constexpr Dword REG_QWORD = 11;

// Access masks (checked: a key opened without write access refuses writes with ACCESS_DENIED).
inline constexpr Dword KEY_QUERY_VALUE = 0x0001;
inline constexpr Dword KEY_SET_VALUE = 0x0002;
inline constexpr Dword KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr Dword KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr Dword KEY_READ = 0x20019;
inline constexpr Dword KEY_WRITE = 0x20006;
inline constexpr Dword KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
inline constexpr Dword REG_OPTION_NON_VOLATILE = 0;
inline constexpr Dword REG_CREATED_NEW_KEY = 1;
inline constexpr Dword REG_OPENED_EXISTING_KEY = 2;

// Longest key or value name, in characters, and the deepest key, in levels below the hive (the
// platform's limits). Creating a key deeper than that is ERROR_INVALID_PARAMETER, with the reason
// in LastStoreMessage(); keys an older store already holds deeper still open.
inline constexpr Dword kMaxKeyNameChars = 255;
inline constexpr Dword kMaxValueNameChars = 16383;
inline constexpr Dword kMaxKeyDepth = 512;

// The security a new key is created with. A null DACL gives everyone full access.
struct SecurityAttributes {
  bool dacl_present = false;
  bool null_dacl = false;
  bool inherit_handle = false;
};

class Store;

// An open key: move-only, closed in the destructor. A default-constructed Key is closed.
class Key {
 public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool IsOpen() const;
  void Close();

  // The local machine hive of the store at StorePath(), opened at first use (and again if the
  // path changes, e.g. a test moves ORVI_ROOT). Failures to open the store surface as the
  // results of the calls made with it.
  static const Key& LocalMachine();

  struct Impl;
  Impl* impl() const { return impl_.get(); }
  explicit Key(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens (creating if missing) the store at `path` and hands out its local machine hive.
// Everything in this process that opens the same path shares one connection.
Result OpenHive(const std::string& path, Key& hive);
// The same, with the time in milliseconds that a write waits for another process's write before
// it gives ERROR_CANTWRITE (default 5000). The setting applies to the shared connection.
Result OpenHive(const std::string& path, Key& hive, int busy_timeout_ms);

// Runs `body` as one transaction of the store that `key` belongs to: the calls that `body` makes
// with keys of that store are kept when it returns ERROR_SUCCESS and undone together otherwise.
// Other threads wait for the store meanwhile; other processes see all of it or none.
// Returns the body's result, or the store's when the transaction cannot start or commit.
Result RunInTransaction(const Key& key, const std::function<Result()>& body);

// The calls. Names are zero-terminated; `subkey` may hold several levels ("A\B\C").
// Sizes are in bytes for data and in characters for names, as the platform has them: on input
// *name_size is the buffer's capacity including the terminator, on success the name's length
// without it; on ERROR_MORE_DATA the buffer was too small and nothing was copied into it (for
// data, *size then holds the size needed). Null or "" as a value name is the default value.
// Deleting a key checks no access on the parent handle (the platform checks the deleted key's
// own security, and the system's keys give everyone full access).
Result RegOpenKeyEx(const Key& parent, const char* subkey, Dword sam, Key& out);
Result RegCreateKeyEx(const Key& parent, const char* subkey, const char* class_name, Dword options,
                      Dword sam, const SecurityAttributes* security, Key& out, Dword* disposition);
Result RegQueryValueEx(const Key& key, const char* name, Dword* type, uint8_t* data, Dword* size);
Result RegSetValueEx(const Key& key, const char* name, Dword type, const uint8_t* data, Dword size);
Result RegEnumKeyEx(const Key& key, Dword index, char* name, Dword* name_size);
Result RegEnumValue(const Key& key, Dword index, char* name, Dword* name_size, Dword* type,
                    uint8_t* data, Dword* data_size);
Result RegDeleteValue(const Key& key, const char* name);
// Deletes a key that has no subkeys (ACCESS_DENIED otherwise), with its values.
Result RegDeleteKey(const Key& parent, const char* subkey);
// Deletes a key with everything below it.
Result RegDeleteTree(const Key& parent, const char* subkey);
Result RegCloseKey(Key& key);

// The key's security as created (for administrators and tests).
Result RegGetKeySecurity(const Key& key, SecurityAttributes* out);

// Text for a result code ("The system cannot find the file specified." and the like).
std::string ResultText(Result code);
// The detail of the last failure to open or use a store on this thread (path and SQLite's
// message).
std::string LastStoreMessage();

}  // namespace orvi::reg
