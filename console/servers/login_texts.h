#pragma once
// Texts and tones the login and server dialogs share.

namespace orvi::console {

inline constexpr char kDefaultLoginPrompt[] = "Login:";
inline constexpr char kDefaultPasswordPrompt[] = "Password:";
inline constexpr char kInvalidEntryText[] = "Invalid Entry, Please Re-enter";

// A login value the store refused: said, instead of closing as if it had been stored.
inline constexpr char kServerLoginNotStoredText[] =
    "Could not Save Login Details\nReason :Registry Error";
inline constexpr char kDefaultLoginNotStoredText[] =
    "Could not Save Default Login\nReason :Registry Error";
inline constexpr char kReservedServerLoginText[] =
    "Could not Save Login Details\nReason :\"Defaults\" is the Default Login's name";

inline constexpr int kAcceptBeepHz = 3000;
inline constexpr int kRefuseBeepHz = 800;
inline constexpr int kRefuseBeepMs = 50;

}  // namespace orvi::console
