#pragma once
// One open store file: a SQLite connection with its schema checked, its statements cached and its
// write transactions nested. Internal to the registry; callers use registry.h.
//
// Thread use: lock mutex() around every use; RunInTransaction holds it for the whole body, so
// calls from the body's thread nest while other threads wait.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/registry/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvi::reg {

inline constexpr int64_t kRootKeyId = 1;
inline constexpr int kDefaultBusyTimeoutMs = 5000;

class Store {
 public:
  // Opens or creates the store file at `path`. Fails with ERROR_CANTOPEN (cannot open or
  // create), ERROR_BADDB (not a store, corrupt, or made by a newer version); the reason is left
  // in LastStoreMessage().
  static Result Open(const std::string& path, int busy_timeout_ms, std::shared_ptr<Store>* out);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The store's state as this connection sees it: equal stamps mean nothing was written in
  // between, by this connection or any other (one statement; call with mutex() held).
  struct Stamp {
    uint64_t serial = 0;  // tells stores apart, even one opened where a closed one was
    uint64_t own_writes = 0;
    int64_t data_version = -1;
    bool operator==(const Stamp&) const = default;
  };
  Result CurrentStamp(Stamp* out);

  std::recursive_mutex& mutex() { return mu_; }
  const std::string& path() const { return path_; }
  pid_t owner_pid() const { return owner_pid_; }
  void SetBusyTimeout(int ms);

  // Maps a SQLite result to a registry result and records the detail for LastStoreMessage().
  Result Fail(int sqlite_rc, bool writing);

  // A write transaction; nests as a savepoint inside an outer one.
  Result Begin();
  Result End(bool commit);
  bool InTransaction() const { return depth_ > 0; }
  int64_t LastInsertId() const;
  int64_t Changes() const;

  template <class F>
  Result Write(F&& body) {
    Result r = Begin();
    if (r != ERROR_SUCCESS) return r;
    r = body();
    Result end = End(r == ERROR_SUCCESS);
    return r != ERROR_SUCCESS ? r : end;
  }

 private:
  friend class Statement;
  Store(sqlite3* db, std::string path);
  Result Initialise();
  int Exec(const char* sql);

  sqlite3* db_;
  std::string path_;
  pid_t owner_pid_;
  std::recursive_mutex mu_;
  int depth_ = 0;
  uint64_t serial_;
  uint64_t own_writes_ = 0;
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  std::unordered_map<const char*, Cached> cache_;
};

// A prepared statement, taken from the store's cache and reset when it goes out of scope.
// Text is bound and read as bytes: names are single-byte text, not UTF-8.
class Statement {
 public:
  Statement(Store& store, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite's result of preparing; Step() returns it again when preparing failed.
  int prepare_rc() const { return prepare_rc_; }
  void Bind(int index, int64_t value);
  void Bind(int index, std::string_view bytes);
  // Binds without a copy: `bytes` must stay valid until the statement is done with.
  void BindUncopied(int index, std::string_view bytes);
  int Step();
  bool IsNull(int column) const;
  int64_t Int(int column) const;
  std::string_view Bytes(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;  // a private copy because the cached one is busy
  Store::Cached* cached_ = nullptr;
  int prepare_rc_ = 0;
};

// The store of a path, shared by everything in this process that opens the same path.
Result SharedStore(const std::string& path, int busy_timeout_ms, std::shared_ptr<Store>* out);
// The store at platform::StorePath(), reopened when that path changes.
Result DefaultStore(std::shared_ptr<Store>* out);

void SetLastStoreMessage(std::string message);

}  // namespace orvi::reg
