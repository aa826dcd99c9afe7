#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/registry/names.h"
#include "platform/registry/store.h"

namespace orvi::reg {

// Where the last enumeration call of a handle stopped, so that the next index continues from
// there instead of counting past every earlier entry: a whole enumeration stays linear in the
// key's size. Valid only while the store's stamp is unchanged (nothing written anywhere), so
// every answer is the one counting would give.
template <typename Place>
struct EnumCursor {
  Store::Stamp stamp;
  Dword index = 0;
  Place place{};  // of the entry at `index`
  bool valid = false;
};

struct Key::Impl {
  std::shared_ptr<Store> store;  // empty for LocalMachine(): the default store, found per call
  int64_t id = kRootKeyId;
  Dword sam = KEY_ALL_ACCESS;
  // Used under the store's lock; the hive handle (shared, store found per call) keeps none.
  EnumCursor<int64_t> values;       // values enumerate by id
  EnumCursor<std::string> subkeys;  // subkeys by folded name
};

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::Key(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

bool Key::IsOpen() const { return impl_ != nullptr; }
void Key::Close() { impl_.reset(); }

const Key& Key::LocalMachine() {
  static const Key hive(std::make_unique<Impl>());
  return hive;
}

namespace {

// A key handle resolved to its store, which is locked for the duration of one call.
class Call {
 public:
  explicit Call(const Key& key) {
    if (!key.IsOpen()) {
      result_ = ERROR_INVALID_HANDLE;
      return;
    }
    const Key::Impl* impl = key.impl();
    store_ = impl->store;
    if (!store_) result_ = DefaultStore(&store_);
    // A handle does not cross fork: the connection (and its lock) belong to the parent.
    if (result_ == ERROR_SUCCESS && store_->owner_pid() != getpid()) result_ = ERROR_INVALID_HANDLE;
    if (result_ == ERROR_SUCCESS) lock_ = std::unique_lock<std::recursive_mutex>(store_->mutex());
    id_ = impl->id;
    sam_ = impl->sam;
  }

  Result result() const { return result_; }
  Store& store() { return *store_; }
  const std::shared_ptr<Store>& shared_store() const { return store_; }
  int64_t id() const { return id_; }
  bool Allows(Dword access) const { return (sam_ & access) == access; }

 private:
  Result result_ = ERROR_SUCCESS;
  std::shared_ptr<Store> store_;
  std::unique_lock<std::recursive_mutex> lock_;
  int64_t id_ = 0;
  Dword sam_ = 0;
};

Key MakeKey(const std::shared_ptr<Store>& store, int64_t id, Dword sam) {
  auto impl = std::make_unique<Key::Impl>();
  impl->store = store;
  impl->id = id;
  impl->sam = sam;
  return Key(std::move(impl));
}

// The platform's 32/64-bit view flags change nothing here.
Dword PlainAccess(Dword sam) { return sam & ~Dword{0x0300}; }

Result KeyAlive(Store& store, int64_t id) {
  Statement s(store, "SELECT 1 FROM keys WHERE id = ?1");
  s.Bind(1, id);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return store.Fail(rc, false);
}

// Finds the child of `parent` named `name`; *found is 0 when there is none.
Result FindChild(Store& store, int64_t parent, std::string_view name, int64_t* found) {
  Statement s(store, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
  s.Bind(1, parent);
  s.Bind(2, FoldName(name));
  int rc = s.Step();
  *found = 0;
  if (rc == SQLITE_ROW) *found = s.Int(0);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return ERROR_SUCCESS;
  return store.Fail(rc, false);
}

// Follows `parts` down from `start` (which must still exist).
Result Walk(Store& store, int64_t start, const std::vector<std::string_view>& parts, int64_t* out) {
  Result r = KeyAlive(store, start);
  if (r != ERROR_SUCCESS) return r;
  int64_t id = start;
  for (std::string_view part : parts) {
    r = FindChild(store, id, part, &id);
    if (r != ERROR_SUCCESS) return r;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
  }
  *out = id;
  return ERROR_SUCCESS;
}

// How many levels below the hive the key `id` lies; counting stops past kMaxKeyDepth.
Result KeyDepth(Store& store, int64_t id, Dword* depth) {
  *depth = 0;
  while (id != kRootKeyId && *depth <= kMaxKeyDepth) {
    Statement s(store, "SELECT parent FROM keys WHERE id = ?1");
    s.Bind(1, id);
    int rc = s.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return store.Fail(rc, false);
    id = s.Int(0);
    ++*depth;
  }
  return ERROR_SUCCESS;
}

Result InsertKey(Store& store, int64_t parent, std::string_view name, const char* class_name,
                 const SecurityAttributes* security, int64_t* id) {
  Statement s(store,
              "INSERT INTO keys(parent, name, folded, class, dacl_present, null_dacl, "
              "inherit_handle) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.Bind(1, parent);
  s.Bind(2, name);
  s.Bind(3, FoldName(name));
  s.Bind(4, std::string_view(class_name ? class_name : ""));
  s.Bind(5, int64_t{security && security->dacl_present});
  s.Bind(6, int64_t{security && security->null_dacl});
  s.Bind(7, int64_t{security && security->inherit_handle});
  int rc = s.Step();
  if (rc != SQLITE_DONE) return store.Fail(rc, true);
  *id = store.LastInsertId();
  return ERROR_SUCCESS;
}

// Deletes the key `id` with everything below it; with keep_key, only what it holds.
Result DeleteSubtree(Store& store, int64_t id, bool keep_key) {
  Statement values(store,
                   "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k "
                   "JOIN tree ON k.parent = tree.id) DELETE FROM vals WHERE key IN tree");
  values.Bind(1, id);
  int rc = values.Step();
  if (rc != SQLITE_DONE) return store.Fail(rc, true);
  Statement keys(store,
                 "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k "
                 "JOIN tree ON k.parent = tree.id) DELETE FROM keys WHERE id IN tree AND "
                 "(?2 = 0 OR id <> ?1)");
  keys.Bind(1, id);
  keys.Bind(2, int64_t{keep_key});
  rc = keys.Step();
  if (rc != SQLITE_DONE) return store.Fail(rc, true);
  return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *size characters (terminator included).
Result CopyName(std::string_view name, char* out, Dword* size) {
  if (name.size() + 1 > *size) return ERROR_MORE_DATA;
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  *size = static_cast<Dword>(name.size());
  return ERROR_SUCCESS;
}

// The query rule: no buffer reports the size; a buffer that is too small gets nothing.
Result CopyData(std::string_view bytes, uint8_t* data, Dword* size) {
  if (bytes.size() > 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
  Dword needed = static_cast<Dword>(bytes.size());
  if (data != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && needed > 0) std::memcpy(data, bytes.data(), needed);
  if (size != nullptr) *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace

Result OpenHive(const std::string& path, Key& hive) {
  return OpenHive(path, hive, kDefaultBusyTimeoutMs);
}

Result OpenHive(const std::string& path, Key& hive, int busy_timeout_ms) {
  std::shared_ptr<Store> store;
  Result r = SharedStore(path, busy_timeout_ms, &store);
  if (r != ERROR_SUCCESS) return r;
  hive = MakeKey(store, kRootKeyId, KEY_ALL_ACCESS);
  return ERROR_SUCCESS;
}

Result RunInTransaction(const Key& key, const std::function<Result()>& body) {
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  return call.store().Write(body);
}

Result RegOpenKeyEx(const Key& parent, const char* subkey, Dword sam, Key& out) {
  std::vector<std::string_view> parts;
  Result r = SplitKeyPath(subkey, &parts);
  if (r != ERROR_SUCCESS) return r;
  Call call(parent);
  if (call.result() != ERROR_SUCCESS) return call.result();
  int64_t id = 0;
  r = Walk(call.store(), call.id(), parts, &id);
  if (r != ERROR_SUCCESS) return r;
  out = MakeKey(call.shared_store(), id, PlainAccess(sam));
  return ERROR_SUCCESS;
}

Result RegCreateKeyEx(const Key& parent, const char* subkey, const char* class_name, Dword options,
                      Dword sam, const SecurityAttributes* security, Key& out, Dword* disposition) {
  // Every key here lasts: there is no restart that would clear volatile ones.
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> parts;
  Result r = SplitKeyPath(subkey, &parts);
  if (r != ERROR_SUCCESS) return r;
  Call call(parent);
  if (call.result() != ERROR_SUCCESS) return call.result();
  Store& store = call.store();

  // Opening an existing key takes no write lock, so readers of a busy store still get through.
  int64_t id = 0;
  r = Walk(store, call.id(), parts, &id);
  bool created = false;
  if (r == ERROR_FILE_NOT_FOUND) {
    if (!call.Allows(KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    r = store.Write([&]() -> Result {
      Dword depth = 0;
      Result w = KeyDepth(store, call.id(), &depth);
      if (w != ERROR_SUCCESS) return w;
      if (depth + parts.size() > kMaxKeyDepth) {
        SetLastStoreMessage("a key can lie at most " + std::to_string(kMaxKeyDepth) +
                            " levels below the hive; this one would lie " +
                            std::to_string(depth + parts.size()));
        return ERROR_INVALID_PARAMETER;
      }
      id = call.id();
      for (std::string_view part : parts) {
        int64_t child = 0;
        w = FindChild(store, id, part, &child);
        if (w != ERROR_SUCCESS) return w;
        if (child == 0) {
          w = InsertKey(store, id, part, class_name, security, &child);
          if (w != ERROR_SUCCESS) return w;
          created = true;
        }
        id = child;
      }
      return ERROR_SUCCESS;
    });
  }
  if (r != ERROR_SUCCESS) return r;
  out = MakeKey(call.shared_store(), id, PlainAccess(sam));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

Result RegQueryValueEx(const Key& key, const char* name, Dword* type, uint8_t* data, Dword* size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::string_view value_name;
  Result r = CheckValueName(name, &value_name);
  if (r != ERROR_SUCCESS) return r;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  if (!call.Allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;

  // One statement, so the value is read whole even while another process rewrites it.
  Statement s(call.store(),
              "SELECT v.type, v.data FROM keys k LEFT JOIN vals v ON v.key = k.id AND "
              "v.folded = ?2 WHERE k.id = ?1");
  s.Bind(1, call.id());
  s.Bind(2, FoldName(value_name));
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return call.store().Fail(rc, false);
  if (s.IsNull(0)) return ERROR_FILE_NOT_FOUND;
  if (type) *type = static_cast<Dword>(s.Int(0));
  return CopyData(s.Bytes(1), data, size);
}

Result RegSetValueEx(const Key& key, const char* name, Dword type, const uint8_t* data,
                     Dword size) {
  if (data == nullptr && size > 0) return ERROR_INVALID_PARAMETER;
  std::string_view value_name;
  Result r = CheckValueName(name, &value_name);
  if (r != ERROR_SUCCESS) return r;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  if (!call.Allows(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Store& store = call.store();
  return store.Write([&]() -> Result {
    Result w = KeyAlive(store, call.id());
    if (w != ERROR_SUCCESS) return w;
    // An existing value keeps its row, hence its place in the enumeration and its name's case.
    Statement s(store,
                "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, "
                "data = excluded.data");
    s.Bind(1, call.id());
    s.Bind(2, value_name);
    s.Bind(3, FoldName(value_name));
    s.Bind(4, int64_t{type});
    // The caller's buffer outlives the statement's use of it: a large value is not copied first.
    s.BindUncopied(5, std::string_view(reinterpret_cast<const char*>(data), size));
    int rc = s.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : store.Fail(rc, true);
  });
}

namespace {

void TakePlace(const Statement& s, int column, int64_t* place) { *place = s.Int(column); }
void TakePlace(const Statement& s, int column, std::string* place) {
  place->assign(s.Bytes(column));
}

// The statements of one kind of enumeration. `resume` continues after the cursor (?1 the key,
// ?3 the cursor's place); `count` counts `index` entries in (?1 the key, ?2 the index) and gives
// a row of nulls past the end and no row when the key is gone. Column 0 is the entry's name.
struct EnumQueries {
  const char* resume;
  const char* count;
  int place_column;
};

// One enumeration call on `key`: the entry at `index`, handed to `row` while the statement
// holds it, or what ends the enumeration. The handle's cursor spares the counting when the call
// follows its last one in an unchanged store.
template <typename Place, typename Row>
Result EnumStep(const Key& key, Call& call, EnumCursor<Place> Key::Impl::*which, Dword index,
                const EnumQueries& queries, Row&& row) {
  Store& store = call.store();
  Store::Stamp stamp;
  Result r = store.CurrentStamp(&stamp);
  if (r != ERROR_SUCCESS) return r;
  Key::Impl* impl = key.impl();
  EnumCursor<Place>* cursor = impl->store ? &(impl->*which) : nullptr;
  const bool follows = cursor != nullptr && cursor->valid && cursor->stamp == stamp &&
                       index != 0 && cursor->index == index - 1;
  // Following the cursor, the key existed at the stamp, and nothing has changed since.
  Statement s(store, follows ? queries.resume : queries.count);
  s.Bind(1, call.id());
  s.Bind(2, int64_t{index});
  if (follows) s.Bind(3, cursor->place);
  int rc = s.Step();
  if (rc == SQLITE_DONE && follows) return ERROR_NO_MORE_ITEMS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return store.Fail(rc, false);
  if (s.IsNull(0)) return ERROR_NO_MORE_ITEMS;
  if (cursor != nullptr) {
    cursor->stamp = stamp;
    cursor->index = index;
    TakePlace(s, queries.place_column, &cursor->place);
    cursor->valid = true;
  }
  return row(s);
}

}  // namespace

Result RegEnumKeyEx(const Key& key, Dword index, char* name, Dword* name_size) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  if (!call.Allows(KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  static constexpr EnumQueries kSubkeys = {
      "SELECT name, folded FROM keys WHERE parent = ?1 AND folded > ?3 ORDER BY folded LIMIT 1",
      "SELECT c.name, c.folded FROM keys k LEFT JOIN (SELECT name, folded FROM keys WHERE "
      "parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2) c ON 1 WHERE k.id = ?1",
      1};
  return EnumStep(key, call, &Key::Impl::subkeys, index, kSubkeys,
                  [&](const Statement& s) { return CopyName(s.Bytes(0), name, name_size); });
}

Result RegEnumValue(const Key& key, Dword index, char* name, Dword* name_size, Dword* type,
                    uint8_t* data, Dword* data_size) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && data_size == nullptr) return ERROR_INVALID_PARAMETER;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  if (!call.Allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  static constexpr EnumQueries kValues = {
      "SELECT name, type, data, id FROM vals WHERE key = ?1 AND id > ?3 ORDER BY id LIMIT 1",
      "SELECT v.name, v.type, v.data, v.id FROM keys k LEFT JOIN (SELECT name, type, data, id "
      "FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2) v ON 1 WHERE k.id = ?1",
      3};
  return EnumStep(key, call, &Key::Impl::values, index, kValues, [&](const Statement& s) {
    // A name that does not fit gets nothing at all; data that does not fit still gives the
    // name, so an enumeration can skip a value that is too long for it and go on.
    const Result r = CopyName(s.Bytes(0), name, name_size);
    if (r != ERROR_SUCCESS) return r;
    if (type) *type = static_cast<Dword>(s.Int(1));
    return CopyData(s.Bytes(2), data, data_size);
  });
}

Result RegDeleteValue(const Key& key, const char* name) {
  std::string_view value_name;
  Result r = CheckValueName(name, &value_name);
  if (r != ERROR_SUCCESS) return r;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  if (!call.Allows(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Store& store = call.store();
  return store.Write([&]() -> Result {
    Result w = KeyAlive(store, call.id());
    if (w != ERROR_SUCCESS) return w;
    Statement s(store, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    s.Bind(1, call.id());
    s.Bind(2, FoldName(value_name));
    int rc = s.Step();
    if (rc != SQLITE_DONE) return store.Fail(rc, true);
    return store.Changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

namespace {

Result DeleteKey(const Key& parent, const char* subkey, bool tree) {
  std::vector<std::string_view> parts;
  Result r = SplitKeyPath(subkey, &parts);
  if (r != ERROR_SUCCESS) return r;
  if (parts.empty() && !tree) return ERROR_INVALID_PARAMETER;
  Call call(parent);
  if (call.result() != ERROR_SUCCESS) return call.result();
  // Emptying the handle's own key writes through the handle.
  if (parts.empty() && !call.Allows(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Store& store = call.store();
  return store.Write([&]() -> Result {
    int64_t id = 0;
    Result w = Walk(store, call.id(), parts, &id);
    if (w != ERROR_SUCCESS) return w;
    if (!tree) {
      Statement s(store, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      s.Bind(1, id);
      int rc = s.Step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (rc != SQLITE_DONE) return store.Fail(rc, false);
    }
    return DeleteSubtree(store, id, parts.empty());
  });
}

}  // namespace

Result RegDeleteKey(const Key& parent, const char* subkey) {
  return DeleteKey(parent, subkey, false);
}

Result RegDeleteTree(const Key& parent, const char* subkey) {
  return DeleteKey(parent, subkey, true);
}

Result RegCloseKey(Key& key) {
  if (!key.IsOpen()) return ERROR_INVALID_HANDLE;
  key.Close();
  return ERROR_SUCCESS;
}

Result RegGetKeySecurity(const Key& key, SecurityAttributes* out) {
  if (out == nullptr) return ERROR_INVALID_PARAMETER;
  Call call(key);
  if (call.result() != ERROR_SUCCESS) return call.result();
  Statement s(call.store(),
              "SELECT dacl_present, null_dacl, inherit_handle FROM keys WHERE id = ?1");
  s.Bind(1, call.id());
  int rc = s.Step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return call.store().Fail(rc, false);
  out->dacl_present = s.Int(0) != 0;
  out->null_dacl = s.Int(1) != 0;
  out->inherit_handle = s.Int(2) != 0;
  return ERROR_SUCCESS;
}

}  // namespace orvi::reg
