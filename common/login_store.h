#pragma once
// Login values in the "Defaults" key: one server login entry per server (named after it) and the
// default login (named "Defaults"). A value longer than what a reader reads is absent for that
// reader: the console's dialogs read 100 bytes, the service 50.

#include <functional>

#include "common/login_entry.h"
#include "platform/registry/registry.h"

namespace orvi::common {

// Writes the value; the key is opened, never created. ERROR_INVALID_PARAMETER for texts
// BuildLoginEntry refuses and, for a server, a name IsStorableServerLoginName refuses (never the
// default login's own value).
reg::Result WriteServerLogin(const char* server_name, const LoginTexts& texts);
reg::Result WriteDefaultLogin(const LoginTexts& texts);
// Deletes any value of the key, the default login ("Defaults") included.
reg::Result DeleteServerLogin(const char* server_name);

// Whether the "Defaults" key opens for all access.
bool LoginKeyOpens();

// Calls visit with each value name of the key, in store order, until it returns false. Names that
// do not fit name_buffer_chars (terminator included) are left out. Returns the number visited, -1
// when the key cannot be opened.
int EnumLoginValueNames(Dword name_buffer_chars,
                        const std::function<bool(const char* name)>& visit);

// Reads with a cleared buffer of read_bytes (kLoginDialogReadBytes or kLoginShortReadBytes) and
// takes the first four strings into *out. 0 found, -1 absent (*out untouched); strings not found
// in a present value keep what *out held.
int ReadServerLogin(const char* server_name, Dword read_bytes, LoginEntry* out);
int ReadDefaultLogin(Dword read_bytes, LoginEntry* out);

// The buffer sizes of the lookup: the console reads the server's entry with 100 bytes and the
// default login with 50; the service reads both with 50.
struct ServerLoginSizes {
  Dword server_entry_bytes;
  Dword default_login_bytes;
};
inline constexpr ServerLoginSizes kConsoleServerLogin{kLoginDialogReadBytes, kLoginShortReadBytes};
inline constexpr ServerLoginSizes kServiceServerLogin{kLoginShortReadBytes, kLoginShortReadBytes};

inline constexpr int kLoginFromServer = 1;
inline constexpr int kLoginFromDefault = 2;
inline constexpr int kLoginNotFound = 0;

// The server's own entry, else the default login. Outputs for which nothing is found keep their
// contents. Returns where the strings came from (callers of the console need not look).
int GetServerLogin(const char* server_name, LoginEntry* out,
                   ServerLoginSizes sizes = kConsoleServerLogin);

}  // namespace orvi::common
