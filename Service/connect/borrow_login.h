#pragma once
// Login details for a line found by a wildcard search whose mapping carries none of its own.

#include "common/login_entry.h"
#include "contracts/norvane_types.h"

namespace orvi::connect {

// Fills `login` (login prompt, password prompt, login name, password) from the first of:
//  1. another port's mapping record (at most 100 bytes, name up to 9 characters) whose specific
//     line name and server name equal the line's, exactly;
//  2. the server login entry of the line's server (read with 50 bytes);
//  3. the default login (read with 50 bytes).
// The source found supplies all four strings; strings a short login value lacks keep what
// `login` held. When no source is found `login` is left as it was.
void BorrowLogin(const LineRecord& line, common::LoginEntry& login);

}  // namespace orvi::connect
