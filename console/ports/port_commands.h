#pragma once
// The port commands as the frame, the views and the start-up run them. Each returns what the
// caller refreshes; none touches a view. UI thread only.

#include <functional>
#include <string>

#include "console/ports/line_mapping.h"
#include "console/ui/console_services.h"

class QWidget;

namespace orvi::console {

inline constexpr char kDeleteAllQuestionText[] =
    "Are you sure you want to delete all virtual ports ?";
inline constexpr char kUnmapQuestionText[] = "Do you really want to unmap this port?";
inline constexpr char kPortNotRemovedText[] = "Could not remove port \nReason :Registry Error";

// "Do you really want to remove port COM5 ?"
std::string DeletePortQuestion(const std::string& port_name);

// Add New Port (the menu, Ctrl+A, the list's "New Virtual Port..."): the port dialog in add
// mode. Returns the name of the port it added last, empty when none. The caller refills the
// "Virtual Ports" branch and selects it, whatever the result.
std::string RunAddNewPort(QWidget* parent, ConsoleServices& services);

// Port Properties: the port dialog in properties mode. Nothing needs refreshing.
void RunPortProperties(QWidget* parent, ConsoleServices& services, const std::string& port_name);

// Delete Port, Delete All Ports, Unmap Port, each after its question. True when the caller
// refills the "Virtual Ports" branch and selects it (false: the user said No, or nothing was
// there to delete).
bool RunDeletePort(QWidget* parent, ConsoleServices& services, const std::string& port_name);
bool RunDeleteAllPorts(QWidget* parent, ConsoleServices& services, bool ports_exist);
bool RunUnmapPort(QWidget* parent, ConsoleServices& services, const std::string& port_name);

// Map Port and a line's double click: "Map To Port" with no port chosen; it writes the mapping.
// True when a mapping was written.
bool RunMapLine(QWidget* parent, ConsoleServices& services, const LineToMap& line);

// A line's context menu (a COM entry, or the port "New Virtual Port..." added) and a drop on a
// port: "Map To Port" with the port chosen, then WriteLineMapping. `kind` is '0' for a line with
// an authentication text, else '1'. True when a mapping was written; a failure to write is shown.
bool RunMapLineToPort(QWidget* parent, ConsoleServices& services, const LineToMap& line,
                      const std::string& port_name, char kind);

// "ORVI2000 ORVI_CONFIG": the Default Login dialog once, then Add New Port again and again while
// it ends with a port added. Returns the number of ports added.
int RunConfigurationMode(ConsoleServices& services, const std::function<void()>& default_login);

}  // namespace orvi::console
