#pragma once
// The frame's command vocabulary: menu texts (with their '&' and "\t" shortcut texts), status
// prompts and tooltips, keys, and the order of the menus and of the main toolbar. Pure.

#include <string>
#include <vector>

#include "console/views/context_menus.h"

namespace orvi::console {

struct CommandText {
  Command command;
  const char* menu_text;  // null: no menu entry
  const char* prompt;     // status-bar prompt and tooltip, "\n" between; null: none
  std::vector<std::string> keys;  // key sequences in Qt's portable text ("Ctrl+S")
};

// Every command, menu entries first in menu order.
const std::vector<CommandText>& CommandTexts();
const CommandText& TextOf(Command command);

struct MenuSpec {
  const char* title;
  std::vector<Command> entries;
};
const std::vector<MenuSpec>& MainMenus();

// The main toolbar; kNone-like separators are std::nullopt-free: a separator is `kSeparator`.
struct ToolbarSlot {
  bool separator = false;
  Command command = Command::kSearch;
};
const std::vector<ToolbarSlot>& MainToolbar();

// The status prompt is the text before "\n" (all of it when there is none); the tooltip the text
// after it (the prompt when there is none).
std::string PromptOf(const CommandText& text);
std::string TooltipOf(const CommandText& text);

inline constexpr char kSearchMenuText[] = "&Search\tCtrl+S";
inline constexpr char kSearchIdleText[] = "Search\t Ctrl+S";
inline constexpr char kSearchBusyText[] = "Logon in Progress";
inline constexpr char kIdleStatus[] = "For Help, press F1";
inline constexpr char kMainCaption[] = "Halvar ORVI2000 Management Console";
// The maker's page: a reserved name that resolves nowhere, until the maker has one.
inline constexpr char kHomePageUrl[] = "http://www.halvar-systems.example/";

}  // namespace orvi::console
