/*
 * Runs a registry-style command-line tool over a store file. Run takes an optional leading
 * --store, matches the verb case-insensitively against a table, parses that verb's switches into
 * Options, opens the hive and calls the verb's member function. The verbs open keys on the shared
 * hive_ and print through the Console. Add, Delete with /va, Export and Import do their store work
 * inside RunInTransaction. Export reads the whole tree in one transaction and writes an owner-only
 * file. Import parses the whole .reg file and checks key depths before it touches the store.
 */
#include "tools/orvireg/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>

#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/unique_fd.h"
#include "tools/orvireg/key_name.h"
#include "tools/orvireg/reg_export.h"
#include "tools/orvireg/reg_file.h"
#include "tools/orvireg/value_text.h"

namespace orvi::orvireg {
namespace {

using namespace orvi::reg;

// Printed to stdout with exit 0 for /?, -? or --help, and to stderr after "Invalid syntax" with
// exit 1 when no verb follows.
constexpr const char* kUsage =
    "Usage: orvireg [--store FILE] VERB ...\n"
    "\n"
    "  orvireg query KEY [/v NAME | /ve] [/s]\n"
    "  orvireg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "  orvireg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  orvireg export KEY FILE [/y]\n"
    "  orvireg import FILE\n"
    "\n"
    "  KEY      HKLM\\SUBKEY (or HKEY_LOCAL_MACHINE\\SUBKEY)\n"
    "  /v NAME  the value NAME; /ve the default value; /va every value of the key\n"
    "  /s       query: the key and everything below it;\n"
    "           add: the one character that separates REG_MULTI_SZ strings in DATA (default \\0)\n"
    "  /t TYPE  REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE\n"
    "  /d DATA  the data (DWORD and QWORD in decimal or 0x-hex, binary as hex digit pairs)\n"
    "  /f       overwrite or delete without asking\n"
    "  /y       export: overwrite FILE without asking\n"
    "\n"
    "  FILE of export and import: .reg text (REGEDIT4; import also reads Windows Registry\n"
    "  Editor Version 5.00 files in UTF-16LE or UTF-8). An import is all or nothing.\n"
    "  The store is --store FILE, else the configuration store of this machine.\n";

// Shown by Failed for ERROR_FILE_NOT_FOUND, and by Query when /v matches nothing without /s.
constexpr const char* kNotFound =
    "The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Folds only ASCII A–Z, so other bytes must match exactly: "QUERY" equals "query", but strings of
// different lengths never match.
bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Filled by ParseSwitches; value and all_values exclude each other, and each flag or field may be
// set only once.
struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> value;  // "" for the default value
  bool all_values = false;
  // Set by /s only for verbs that do not take /t; for add, /s fills separator instead.
  bool recurse = false;
  std::optional<std::string> type;
  std::optional<std::string> data;
  std::optional<std::string> separator;
  bool force = false;
  bool yes = false;
};

// Reads every value of an open key, in its order.
Result ReadValues(const Key& key, std::vector<ExportValue>* values) {
  // One extra slot for the terminator. Each index is read twice: first for the name, type and size
  // with no data buffer, then for the data by name into a buffer of exactly that size.
  std::vector<char> name(kMaxValueNameChars + 1);
  for (Dword i = 0;; ++i) {
    Dword name_size = static_cast<Dword>(name.size());
    Dword type = 0, size = 0;
    Result r = RegEnumValue(key, i, name.data(), &name_size, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    // Any other error stops the walk; values already pushed stay in the vector.
    if (r != ERROR_SUCCESS) return r;
    ExportValue v{std::string(name.data(), name_size), type, std::string(size, '\0')};
    r = RegQueryValueEx(key, v.name.c_str(), &type, reinterpret_cast<uint8_t*>(v.data.data()),
                        &size);
    if (r != ERROR_SUCCESS) return r;
    // Keeps only the byte count the second call reports.
    v.data.resize(size);
    values->push_back(std::move(v));
  }
}

// Same index walk as ReadValues, for subkey names only; the stack array holds the longest name
// plus its terminator.
Result ReadSubkeys(const Key& key, std::vector<std::string>* names) {
  char name[kMaxKeyNameChars + 1];
  for (Dword i = 0;; ++i) {
    Dword size = sizeof name;
    Result r = RegEnumKeyEx(key, i, name, &size);
    if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    names->emplace_back(name, size);
  }
}

// The key named `path` and, when `recurse`, every key below it, parents before children and
// siblings in the store's order. Walks with a stack of its own: a store may hold keys deeper
// than the call stack would take.
Result ReadTree(const Key& key, const std::string& path, bool recurse,
                std::vector<ExportKey>* keys) {
  // One entry per key whose children are still being visited; next is the index of the next child
  // to open.
  struct Level {
    Key key;  // closed for the starting key, which the caller holds
    std::string path;
    std::vector<std::string> children;
    size_t next = 0;
  };
  // Example: A with children B and C, and B with child D, yields A, A\B, A\B\D, A\C.
  std::vector<Level> stack;
  // Reads `borrowed`, or else `opened`, which the stack then keeps for the children.
  auto enter = [&](const Key* borrowed, Key opened, const std::string& at_path) -> Result {
    // Only the starting key is borrowed; for it, opened is a closed Key.
    const Key& at = borrowed != nullptr ? *borrowed : opened;
    // Pushed before the values are read, so a parent always precedes its children and a failed
    // read leaves a partial entry behind.
    keys->push_back({at_path, {}});
    Result r = ReadValues(at, &keys->back().values);
    // Without recurse no level is pushed, so the loop below never runs and only the starting key
    // is returned.
    if (r != ERROR_SUCCESS || !recurse) return r;
    std::vector<std::string> children;
    r = ReadSubkeys(at, &children);
    // The opened handle moves into the level so it stays open while the children are opened from
    // it.
    if (r == ERROR_SUCCESS) stack.push_back({std::move(opened), at_path, std::move(children), 0});
    return r;
  };
  Result r = enter(&key, Key(), path);
  while (r == ERROR_SUCCESS && !stack.empty()) {
    Level& top = stack.back();
    // Popping only once every child is done gives parents-first, depth-first order.
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    // next advances before the child is entered, so the child's own level, pushed on top, never
    // causes this child to be revisited.
    const std::string& child = top.children[top.next++];
    // The starting level holds a closed key, so its children are opened from the caller's key.
    const Key& parent = top.key.IsOpen() ? top.key : key;
    Key sub;
    r = RegOpenKeyEx(parent, child.c_str(), KEY_READ, sub);
    // A child that cannot be opened ends the whole walk with that error.
    if (r != ERROR_SUCCESS) break;
    // Built before enter, whose push may move the stack's elements and leave top and child
    // dangling.
    std::string child_path = top.path + "\\" + child;
    r = enter(nullptr, std::move(sub), child_path);
  }
  return r;
}

// Writes `text` as the whole of `path`, readable by its owner only: an export may hold
// passwords. A file that was there keeps its inode but loses wider permissions.
bool WritePrivateFile(const std::string& path, const std::string& text) {
  // O_TRUNC empties an existing file; mode 0600 applies only when the file is created.
  platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return false;
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) return false;
  // Only a regular file is changed; 07777 also covers setuid, setgid and sticky bits, so an
  // existing 0644 or 4600 file becomes 0600.
  if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600 && fchmod(fd.Get(), 0600) != 0) {
    return false;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd.Get(), text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as failure so the loop cannot
    // spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The descriptor is released and closed here so that an error reported by close is not lost.
  return close(fd.Release()) == 0;
}

// Example: a REG_DWORD named Port prints as four spaces, Port, four spaces, REG_DWORD, four
// spaces, then its data; an empty name prints as (Default).
std::string ValueLine(const ExportValue& v) {
  return "    " + (v.name.empty() ? std::string("(Default)") : v.name) + "    " + TypeName(v.type) +
         "    " + DisplayData(v.type, v.data) + "\n";
}

// Every verb method returns the process exit code: 0 on success, 1 after printing an error.
class Tool {
 public:
  explicit Tool(Console& console) : c_(console) {}

  int Run(const std::vector<std::string>& args) {
    size_t at = 0;
    std::string store_path;
    // --store is recognized only as the very first argument.
    if (at < args.size() && args[at] == "--store") {
      if (at + 1 >= args.size()) return Syntax("--store needs a file");
      store_path = args[at + 1];
      at += 2;
    }
    if (at >= args.size()) {
      c_.err << "ERROR: Invalid syntax.\n" << kUsage;
      return 1;
    }
    std::string verb = args[at++];
    if (verb == "/?" || verb == "-?" || verb == "--help") {
      c_.out << kUsage;
      return 0;
    }
    struct Verb {
      const char* name;
      const char* switches;  // the switches it takes, space-separated
      int (Tool::*run)(const Options&);
      size_t positional;
    };
    // positional is the exact count of non-switch words the verb needs, such as KEY and FILE for
    // export.
    static const Verb kVerbs[] = {
        {"query", "v ve s", &Tool::Query, 1},      {"add", "v ve t d s f", &Tool::Add, 1},
        {"delete", "v ve va f", &Tool::Delete, 1}, {"export", "y", &Tool::Export, 2},
        {"import", "", &Tool::Import, 1},
    };
    const Verb* chosen = nullptr;
    for (const Verb& v : kVerbs) {
      // No break, but the names differ, so at most one entry matches.
      if (SameFolded(verb, v.name)) chosen = &v;
    }
    if (chosen == nullptr) return Syntax("unknown verb \"" + verb + "\"");
    Options options;
    // ParseSwitches prints its own message on failure.
    if (!ParseSwitches(args, at, chosen->switches, &options)) return 1;
    if (options.positional.size() != chosen->positional) {
      return Syntax(std::string(chosen->name) + " takes " +
                    (chosen->positional == 1 ? "one argument" : "two arguments") +
                    " besides its switches");
    }
    // An empty path, including --store "", falls back to the machine's store.
    if (store_path.empty()) store_path = platform::StorePath();
    // The hive is opened only after all syntax checks, so a usage error never touches the store.
    Result r = OpenHive(store_path, hive_);
    if (r != ERROR_SUCCESS) return StoreError(r);
    return (this->*chosen->run)(options);
  }

 private:
  int Syntax(const std::string& why) {
    c_.err << "ERROR: Invalid syntax: " << why << ".\nType \"orvireg /?\" for usage.\n";
    return 1;
  }

  int Error(const std::string& message) {
    c_.err << "ERROR: " << message << "\n";
    return 1;
  }

  int StoreError(Result r) {
    std::string detail = LastStoreMessage();
    // Only these store-level faults get the store's last message appended, and only when it is
    // non-empty: "text (detail)".
    bool store_fault = r == ERROR_BADDB || r == ERROR_CANTOPEN || r == ERROR_CANTREAD ||
                       r == ERROR_CANTWRITE || r == ERROR_ACCESS_DENIED;
    return Error(ResultText(r) + (store_fault && !detail.empty() ? " (" + detail + ")" : ""));
  }

  // A missing key or value gets the fixed not-found text; anything else goes through StoreError.
  int Failed(Result r) { return r == ERROR_FILE_NOT_FOUND ? Error(kNotFound) : StoreError(r); }

  int Done() {
    c_.out << kDone << "\n";
    return 0;
  }

  // Scans from `at`. A word is a switch only when everything after its / or - equals a known name,
  // so "/vx" or "/z" becomes a positional and trips the argument count check in Run.
  bool ParseSwitches(const std::vector<std::string>& args, size_t at, std::string_view allowed,
                     Options* o) {
    auto takes = [&](std::string_view name) {
      // The <= also checks the last token; an empty allowed list yields one empty token, which
      // matches no name.
      for (size_t start = 0; start <= allowed.size();) {
        size_t end = allowed.find(' ', start);
        if (end == std::string_view::npos) end = allowed.size();
        if (allowed.substr(start, end - start) == name) return true;
        start = end + 1;
      }
      return false;
    };
    static const char* const kKnown[] = {"v", "ve", "va", "s", "t", "d", "f", "y"};
    for (size_t i = at; i < args.size(); ++i) {
      const std::string& word = args[i];
      std::string name;
      if (word.size() >= 2 && (word[0] == '/' || word[0] == '-')) {
        for (const char* known : kKnown) {
          if (SameFolded(std::string_view(word).substr(1), known)) name = known;
        }
      }
      if (name.empty()) {
        o->positional.push_back(word);
        continue;
      }
      if (!takes(name)) {
        Syntax("this verb does not take " + word);
        return false;
      }
      // /s takes an argument only for a verb that also takes /t, which is add: "add K /t
      // REG_MULTI_SZ /s ," sets the separator to ",", while "query K /s" sets recurse.
      bool needs_argument =
          name == "v" || name == "t" || name == "d" || (name == "s" && takes("t"));
      std::string argument;
      if (needs_argument) {
        if (i + 1 >= args.size()) {
          Syntax(word + " needs an argument");
          return false;
        }
        argument = args[++i];
      }
      bool repeated = false;
      if (name == "v" || name == "ve") {
        // /v, /ve and /va share one slot, so any second one among them is refused.
        repeated = o->value.has_value() || o->all_values;
        o->value = name == "v" ? argument : std::string();
      } else if (name == "va") {
        repeated = o->value.has_value() || o->all_values;
        o->all_values = true;
      } else if (name == "s" && needs_argument) {
        repeated = o->separator.has_value();
        o->separator = argument;
      } else if (name == "s") {
        repeated = o->recurse;
        o->recurse = true;
      } else if (name == "t") {
        repeated = o->type.has_value();
        o->type = argument;
      } else if (name == "d") {
        repeated = o->data.has_value();
        o->data = argument;
      } else if (name == "f") {
        repeated = o->force;
        o->force = true;
      } else if (name == "y") {
        repeated = o->yes;
        o->yes = true;
      }
      if (repeated) {
        Syntax(word + " given twice, or with a switch it excludes");
        return false;
      }
    }
    return true;
  }

  bool ParseKey(const std::string& text, std::string* subkey) {
    std::string why;
    if (ParseKeyName(text, subkey, &why)) return true;
    Error("Invalid key name: " + why + ".");
    return false;
  }

  // Asks when a person is there to answer; otherwise refuses, naming the switch that skips it.
  bool Confirm(const std::string& question, const std::string& refusal) {
    // With no interactive console or no ask callback, the refusal names the switch that skips the
    // question.
    if (!c_.interactive || !c_.ask) {
      Error(refusal);
      return false;
    }
    if (c_.ask(question)) return true;
    // A declined answer also makes the caller exit with 1.
    c_.err << "The operation was cancelled by the user.\n";
    return false;
  }

  int Query(const Options& o) {
    std::string subkey;
    if (!ParseKey(o.positional[0], &subkey)) return 1;
    reg::Key key;
    Result r = RegOpenKeyEx(hive_, subkey.c_str(), KEY_READ, key);
    if (r != ERROR_SUCCESS) return Failed(r);
    std::vector<ExportKey> keys;
    r = ReadTree(key, FullKeyName(subkey), o.recurse, &keys);
    if (r != ERROR_SUCCESS) return Failed(r);

    // /ve searches for the empty name. With /s the count is printed and zero matches exits 1
    // without the not-found message; without /s zero matches prints it.
    if (o.value) {
      int matches = 0;
      for (const ExportKey& k : keys) {
        for (const ExportValue& v : k.values) {
          if (!SameFolded(v.name, *o.value)) continue;
          c_.out << "\n" << k.path << "\n" << ValueLine(v);
          ++matches;
        }
      }
      if (o.recurse) c_.out << "\nEnd of search: " << matches << " match(es) found.\n";
      if (matches == 0 && !o.recurse) return Error(kNotFound);
      return matches > 0 ? 0 : 1;
    }
    c_.out << "\n";
    for (const ExportKey& k : keys) {
      c_.out << k.path << "\n";
      for (const ExportValue& v : k.values) c_.out << ValueLine(v);
      // A blank line follows a key only when it has values or when listing recursively.
      if (!k.values.empty() || o.recurse) c_.out << "\n";
    }
    // Without /s the tree holds only the key itself, so its direct subkeys are listed by name,
    // without their values.
    if (!o.recurse) {
      std::vector<std::string> children;
      r = ReadSubkeys(key, &children);
      if (r != ERROR_SUCCESS) return Failed(r);
      for (const std::string& child : children) c_.out << keys[0].path << "\\" << child << "\n";
    }
    return 0;
  }

  int Add(const Options& o) {
    std::string subkey;
    if (!ParseKey(o.positional[0], &subkey)) return 1;
    if (std::string why; !KeyDepthFits(subkey, &why)) return Error("Invalid key name: " + why + ".");
    // Data without a value name goes to the default value, as the platform's tool does it.
    bool has_value = o.value || o.type || o.data;
    std::string name = o.value.value_or("");
    // REG_SZ is used when /t is absent.
    Dword type = REG_SZ;
    if (o.type && !ParseTypeName(*o.type, &type)) {
      return Error("Invalid type \"" + *o.type +
                   "\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, "
                   "REG_NONE).");
    }
    // The same two characters the usage text shows as the default separator.
    std::string separator = "\\0";
    if (o.separator) {
      if (type != REG_MULTI_SZ) return Syntax("/s separates REG_MULTI_SZ data only");
      // Example: "/s ," is accepted, "/s ;;" is refused.
      if (o.separator->size() != 1) return Syntax("/s takes one character");
      separator = *o.separator;
    }
    std::string bytes, why;
    // Data is encoded before any store access, so bad data leaves the store untouched.
    if (has_value && !EncodeData(type, o.data.value_or(""), separator, &bytes, &why)) {
      return Error(why + ".");
    }
    // Only setting a value can ask; creating a key alone never does. The check runs before and
    // outside the transaction.
    if (has_value && !o.force) {
      reg::Key existing;
      Dword size = 0;
      if (RegOpenKeyEx(hive_, subkey.c_str(), KEY_READ, existing) == ERROR_SUCCESS &&
          RegQueryValueEx(existing, name.c_str(), nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::string shown = name.empty() ? "(Default)" : name;
        if (!Confirm("Value " + shown + " exists, overwrite(Yes/No)?",
                     "Value " + shown + " exists; use /f to overwrite it.")) {
          return 1;
        }
      }
    }
    // Without a value only the key is created; with one, creating the key and setting the value
    // share one transaction.
    Result r = RunInTransaction(hive_, [&]() -> Result {
      reg::Key key;
      Result w = RegCreateKeyEx(hive_, subkey.c_str(), "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, key, nullptr);
      if (w != ERROR_SUCCESS || !has_value) return w;
      return RegSetValueEx(key, name.c_str(), type, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<Dword>(bytes.size()));
    });
    return r == ERROR_SUCCESS ? Done() : Failed(r);
  }

  int Delete(const Options& o) {
    std::string subkey;
    if (!ParseKey(o.positional[0], &subkey)) return 1;
    // Neither /v nor /va means the key itself; an empty subkey names the hive root.
    bool whole_key = !o.value && !o.all_values;
    if (whole_key && subkey.empty()) return Error("The hive itself cannot be deleted.");
    reg::Key key;
    // Opening first reports a missing key before any question is asked.
    Result r = RegOpenKeyEx(hive_, subkey.c_str(), KEY_ALL_ACCESS, key);
    if (r != ERROR_SUCCESS) return Failed(r);
    std::string path = FullKeyName(subkey);
    if (o.value) {
      Dword size = 0;
      // A named value must exist before the question, so deleting a missing one reports not found.
      r = RegQueryValueEx(key, o.value->c_str(), nullptr, nullptr, &size);
      if (r != ERROR_SUCCESS) return Failed(r);
    }
    if (!o.force) {
      std::string question =
          o.value ? "Delete the registry value " + (o.value->empty() ? "(Default)" : *o.value)
          : o.all_values ? "Delete all values under the registry key " + path
                         : "Permanently delete the registry key " + path;
      if (!Confirm(question + " (Yes/No)?",
                   "Deleting asks first; use /f to delete without asking.")) {
        return 1;
      }
    }
    if (o.value) {
      r = RegDeleteValue(key, o.value->c_str());
    } else if (o.all_values) {
      // All names are read before any is deleted, so no deletion runs while the values are
      // enumerated by index; after the first failure no further value is deleted and that error is
      // returned.
      r = RunInTransaction(hive_, [&]() -> Result {
        std::vector<ExportValue> values;
        Result w = ReadValues(key, &values);
        for (const ExportValue& v : values) {
          if (w == ERROR_SUCCESS) w = RegDeleteValue(key, v.name.c_str());
        }
        return w;
      });
    } else {
      // Deletes by path from the hive while key is still open.
      r = RegDeleteTree(hive_, subkey.c_str());
    }
    return r == ERROR_SUCCESS ? Done() : Failed(r);
  }

  int Export(const Options& o) {
    std::string subkey;
    if (!ParseKey(o.positional[0], &subkey)) return 1;
    const std::string& file = o.positional[1];
    reg::Key key;
    // The key must exist before any question about the file is asked.
    Result r = RegOpenKeyEx(hive_, subkey.c_str(), KEY_READ, key);
    if (r != ERROR_SUCCESS) return Failed(r);
    struct stat st {};
    // Any successful stat counts as an existing file, whatever its type.
    if (!o.yes && stat(file.c_str(), &st) == 0 &&
        !Confirm("File " + file + " already exists. Overwrite it (Yes/No)?",
                 "File " + file + " already exists; use /y to overwrite it.")) {
      return 1;
    }
    // One transaction, so the file shows the store at one moment.
    std::vector<ExportKey> keys;
    r = RunInTransaction(hive_, [&] { return ReadTree(key, FullKeyName(subkey), true, &keys); });
    if (r != ERROR_SUCCESS) return Failed(r);
    std::string text, why;
    if (!FormatRegFile(keys, &text, &why)) return Error(why + ".");
    if (!WritePrivateFile(file, text)) {
      // errno is still the one set by the failing call inside WritePrivateFile.
      return Error("Cannot write " + file + ": " + std::strerror(errno) + ".");
    }
    return Done();
  }

  int Import(const Options& o) {
    const std::string& file = o.positional[0];
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error("Cannot read " + file + ": " + std::strerror(errno) + ".");
    std::string bytes;
    // Sized once: a doubling string would hold up to twice the file.
    struct stat st {};
    // Reserves only for a regular file within the size limit, plus one byte of slack.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_size) <= kMaxRegFileBytes) {
      bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    }
    char chunk[65536];
    // At end of file read fails, but gcount still holds the last partial chunk, which is appended
    // before the loop ends.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      bytes.append(chunk, static_cast<size_t>(in.gcount()));
      if (bytes.size() > kMaxRegFileBytes) break;  // the reader refuses it with a message
    }
    // Reaching end of file sets failbit, not badbit, so only a real read error is reported here.
    if (in.bad()) return Error("Cannot read " + file + ": " + std::strerror(errno) + ".");
    RegFileParse parsed = ParseRegFile(bytes);
    std::string().swap(bytes);  // the operations hold what is needed
    if (!parsed.ok()) {
      return Error(file + ":" + std::to_string(parsed.error_line) + ": " + parsed.error + ".");
    }
    // Every key depth is checked before the transaction, so one key nested too deep rejects the
    // file without touching the store.
    for (const RegOperation& op : parsed.operations) {
      std::string why;
      if (op.kind == RegOperation::Kind::kCreateKey && !KeyDepthFits(op.key, &why)) {
        return Error(file + ":" + std::to_string(op.line) + ": " + why + "; nothing was imported.");
      }
    }
    int failed_line = 0;
    Result r = RunInTransaction(hive_, [&]() -> Result {
      reg::Key key;
      std::string key_name;
      for (const RegOperation& op : parsed.operations) {
        // Records the current operation's line, so a failure inside the transaction can name where
        // it stopped.
        failed_line = op.line;
        Result w = ERROR_SUCCESS;
        if (op.kind == RegOperation::Kind::kDeleteKey) {
          w = RegDeleteTree(hive_, op.key.c_str());
          if (w == ERROR_FILE_NOT_FOUND) w = ERROR_SUCCESS;  // already gone
          // Closes the current key so later value operations do not write through a handle to a
          // key this delete may have removed.
          key.Close();
        } else if (op.kind == RegOperation::Kind::kCreateKey) {
          // The created key becomes the target of the following value operations, which run in
          // file order.
          w = RegCreateKeyEx(hive_, op.key.c_str(), "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                             nullptr, key, nullptr);
        } else if (op.kind == RegOperation::Kind::kSetValue) {
          w = RegSetValueEx(key, op.name.c_str(), op.type,
                            reinterpret_cast<const uint8_t*>(op.data.data()),
                            static_cast<Dword>(op.data.size()));
        } else {
          // Every remaining kind is treated as deleting a value; a value that is not there is not
          // an error.
          w = RegDeleteValue(key, op.name.c_str());
          if (w == ERROR_FILE_NOT_FOUND) w = ERROR_SUCCESS;
        }
        if (w != ERROR_SUCCESS) return w;
      }
      return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) {
      // The file line comes first, then the store's error text on its own line.
      c_.err << "ERROR: " << file << ":" << failed_line << ": nothing was imported.\n";
      return StoreError(r);
    }
    return Done();
  }

  Console& c_;
  reg::Key hive_;
};

}  // namespace

// A fresh Tool per call, so no hive or options carry over from one call to the next.
int RunOrvireg(const std::vector<std::string>& args, Console& console) {
  return Tool(console).Run(args);
}

}  // namespace orvi::orvireg
