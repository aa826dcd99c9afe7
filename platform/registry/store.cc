#include "platform/registry/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <map>

#include "platform/paths.h"

namespace orvi::reg {
namespace {

// "ORVI" in the file header marks the file as ours; the schema version lets later versions
// migrate older files instead of refusing them.
constexpr int64_t kApplicationId = 0x4F525649;
constexpr int64_t kSchemaVersion = 1;

// Names are BLOBs so that single-byte text outside UTF-8 survives and compares byte for byte.
// Keys and values keep their AUTOINCREMENT ids for life: an open handle of a deleted key must
// never find a newer key that reused its id, and values enumerate in id (creation) order.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  class BLOB NOT NULL DEFAULT x'',
  dacl_present INTEGER NOT NULL DEFAULT 0,
  null_dacl INTEGER NOT NULL DEFAULT 0,
  inherit_handle INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, folded));
CREATE TABLE vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
CREATE INDEX vals_by_key ON vals(key, id);
INSERT INTO keys(id, parent, name, folded) VALUES(1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB),
  CAST('HKEY_LOCAL_MACHINE' AS BLOB));
PRAGMA application_id = 1330796105;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1330796105);

thread_local std::string t_last_message;

uint64_t NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

void SetLastStoreMessage(std::string message) { t_last_message = std::move(message); }
std::string LastStoreMessage() { return t_last_message; }

Store::Store(sqlite3* db, std::string path)
    : db_(db), path_(std::move(path)), owner_pid_(getpid()), serial_(NextSerial()) {}

Store::~Store() {
  // A forked child inherits this object but must not touch the parent's connection: closing it
  // there could checkpoint or remove the parent's WAL files.
  if (getpid() != owner_pid_) return;
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  sqlite3_close_v2(db_);
}

Result Store::Open(const std::string& path, int busy_timeout_ms, std::shared_ptr<Store>* out) {
  if (path.empty()) {
    SetLastStoreMessage("no store path");
    return ERROR_CANTOPEN;
  }
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    if (!platform::MakeDirs(dir, 0755)) {
      SetLastStoreMessage(Errno(path + ": cannot create directory " + dir));
      return ERROR_CANTOPEN;
    }
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      SetLastStoreMessage(path + ": not a regular file");
      return ERROR_CANTOPEN;
    }
  } else {
    // The store holds passwords in plain text: only its owner reads it. SQLite gives its WAL
    // and shared-memory files the same mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      SetLastStoreMessage(Errno(path + ": cannot create"));
      return ERROR_CANTOPEN;
    }
    if (fd >= 0) ::close(fd);
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    SetLastStoreMessage(path + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    sqlite3_close_v2(db);
    return ERROR_CANTOPEN;
  }
  sqlite3_extended_result_codes(db, 1);
  std::shared_ptr<Store> store(new Store(db, path));
  store->SetBusyTimeout(busy_timeout_ms);
  Result r = store->Initialise();
  if (r != ERROR_SUCCESS) return r;
  *out = std::move(store);
  return ERROR_SUCCESS;
}

int64_t Store::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int64_t Store::Changes() const { return sqlite3_changes64(db_); }

void Store::SetBusyTimeout(int ms) { sqlite3_busy_timeout(db_, ms); }

int Store::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

Result Store::Initialise() {
  // The three reads see one state of the file: another process may create the store between
  // them. `in_transaction`: the caller holds a transaction already.
  auto read_header = [this](int64_t* app_id, int64_t* version, int64_t* tables,
                            bool in_transaction = false) {
    struct {
      const char* sql;
      int64_t* out;
    } reads[] = {{"PRAGMA application_id", app_id},
                 {"PRAGMA user_version", version},
                 {"SELECT count(*) FROM sqlite_master", tables}};
    if (!in_transaction) {
      int rc = Exec("BEGIN");
      if (rc != SQLITE_OK) return rc;
    }
    int rc = SQLITE_OK;
    for (auto& read : reads) {
      Statement s(*this, read.sql);
      rc = s.Step();
      if (rc != SQLITE_ROW) break;
      *read.out = s.Int(0);
      rc = SQLITE_OK;
    }
    if (!in_transaction) Exec(rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    return rc;
  };
  auto not_a_store = [this](const std::string& why) {
    SetLastStoreMessage(path_ + ": not a configuration store (" + why + ")");
    return ERROR_BADDB;
  };

  int64_t app_id = 0, version = 0, tables = 0;
  int rc = read_header(&app_id, &version, &tables);
  if ((rc & 0xff) == SQLITE_NOTADB) return not_a_store("not a database file");
  if (rc != SQLITE_OK) return Fail(rc, false);

  if (app_id == 0 && tables == 0) {
    // A new (or empty) file. Another process may be creating the same store right now: the
    // header is read again under the write lock.
    Exec("PRAGMA journal_mode=WAL");
    rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return Fail(rc, true);
    rc = read_header(&app_id, &version, &tables, true);
    if (rc == SQLITE_OK && app_id == 0 && tables == 0) rc = Exec(kSchema);
    if (rc == SQLITE_OK) rc = Exec("COMMIT");
    if (rc != SQLITE_OK) {
      Result r = Fail(rc, true);
      Exec("ROLLBACK");
      return r;
    }
    rc = read_header(&app_id, &version, &tables);
    if (rc != SQLITE_OK) return Fail(rc, false);
  }
  if (app_id != kApplicationId) {
    return not_a_store(tables == 0 ? "foreign database header" : "a database of another program");
  }
  if (version > kSchemaVersion) {
    SetLastStoreMessage(path_ + ": store written by a newer version (schema " +
                        std::to_string(version) + ", this program knows " +
                        std::to_string(kSchemaVersion) + ")");
    return ERROR_BADDB;
  }
  if (version < 1) return not_a_store("schema version missing");

  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA secure_delete=ON");  // deleted passwords leave no trace in free pages
  Statement check(*this, "PRAGMA quick_check(1)");
  rc = check.Step();
  if (rc != SQLITE_ROW) return Fail(rc, false);
  if (check.Bytes(0) != "ok") {
    SetLastStoreMessage(path_ + ": store is corrupt (" + std::string(check.Bytes(0)) + ")");
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

Result Store::Fail(int sqlite_rc, bool writing) {
  const char* detail = sqlite3_errmsg(db_);
  if (detail == nullptr || sqlite3_errcode(db_) != sqlite_rc) detail = sqlite3_errstr(sqlite_rc);
  SetLastStoreMessage(path_ + ": " + detail);
  switch (sqlite_rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:  // our statements are fixed: an error means the file is not what we made
    case SQLITE_SCHEMA:
    case SQLITE_FORMAT:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISUSE:
      return ERROR_INVALID_PARAMETER;
    default:
      return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
  }
}

Result Store::CurrentStamp(Stamp* out) {
  // data_version changes with every commit of another connection, never with this one's.
  Statement s(*this, "PRAGMA data_version");
  int rc = s.Step();
  if (rc != SQLITE_ROW) return Fail(rc, false);
  *out = Stamp{serial_, own_writes_, s.Int(0)};
  return ERROR_SUCCESS;
}

Result Store::Begin() {
  ++own_writes_;
  int rc = Exec(depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
  if (rc != SQLITE_OK) return Fail(rc, true);
  ++depth_;
  return ERROR_SUCCESS;
}

Result Store::End(bool commit) {
  --depth_;
  if (depth_ > 0) {
    int rc = Exec(commit ? "RELEASE nested" : "ROLLBACK TO nested; RELEASE nested");
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc, true);
  }
  if (commit) {
    int rc = Exec("COMMIT");
    if (rc == SQLITE_OK) return ERROR_SUCCESS;
    Result r = Fail(rc, true);
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
    return r;
  }
  // SQLite may already have rolled back after an I/O or memory error.
  if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  return ERROR_SUCCESS;
}

Statement::Statement(Store& store, const char* sql) {
  Store::Cached& cached = store.cache_[sql];
  if (cached.stmt == nullptr) {
    prepare_rc_ =
        sqlite3_prepare_v3(store.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached.stmt, nullptr);
    if (prepare_rc_ != SQLITE_OK) {
      sqlite3_finalize(cached.stmt);
      cached.stmt = nullptr;
      return;
    }
  }
  if (!cached.in_use) {
    cached.in_use = true;
    cached_ = &cached;
    stmt_ = cached.stmt;
    return;
  }
  owned_ = true;
  prepare_rc_ = sqlite3_prepare_v2(store.db_, sql, -1, &stmt_, nullptr);
  if (prepare_rc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  cached_->in_use = false;
}

void Statement::Bind(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
}

void Statement::Bind(int index, std::string_view bytes) {
  // A null pointer would bind NULL; an empty name or value is an empty BLOB.
  if (stmt_) {
    sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        SQLITE_TRANSIENT);
  }
}

void Statement::BindUncopied(int index, std::string_view bytes) {
  if (stmt_) {
    sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        SQLITE_STATIC);
  }
}

int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepare_rc_; }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::Bytes(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  if (p == nullptr || n <= 0) return {};
  return std::string_view(static_cast<const char*>(p), static_cast<size_t>(n));
}

Result SharedStore(const std::string& path, int busy_timeout_ms, std::shared_ptr<Store>* out) {
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<Store>> open_stores;
  static pid_t cache_pid = getpid();
  std::lock_guard<std::mutex> lock(mu);
  if (cache_pid != getpid()) {
    open_stores.clear();  // stores inherited across fork belong to the parent
    cache_pid = getpid();
  }
  if (auto existing = open_stores[path].lock()) {
    std::lock_guard<std::recursive_mutex> store_lock(existing->mutex());
    existing->SetBusyTimeout(busy_timeout_ms);
    *out = std::move(existing);
    return ERROR_SUCCESS;
  }
  std::shared_ptr<Store> store;
  Result r = Store::Open(path, busy_timeout_ms, &store);
  if (r != ERROR_SUCCESS) {
    open_stores.erase(path);
    return r;
  }
  open_stores[path] = store;
  *out = std::move(store);
  return ERROR_SUCCESS;
}

Result DefaultStore(std::shared_ptr<Store>* out) {
  static std::mutex mu;
  static std::shared_ptr<Store> current;
  std::lock_guard<std::mutex> lock(mu);
  std::string path = platform::StorePath();
  if (!current || current->path() != path || current->owner_pid() != getpid()) {
    current.reset();
    Result r = SharedStore(path, kDefaultBusyTimeoutMs, &current);
    if (r != ERROR_SUCCESS) return r;
  }
  *out = current;
  return ERROR_SUCCESS;
}

}  // namespace orvi::reg
