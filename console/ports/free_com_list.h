#pragma once
// The COM names the port dialog offers in add mode: "COM1" to "COM64", less the names the
// platform's serial device map already lists and the names of configured ports (including ports
// the driver has not picked up yet).

#include <string>
#include <vector>

namespace orvi::console {

inline constexpr int kComNamesOffered = 64;

// "COM1" .. "COM64" in order, each name equal to an entry of `serial_map` or `port_names`
// (compared exactly) left out.
std::vector<std::string> FreeComList(const std::vector<std::string>& serial_map,
                                     const std::vector<std::string>& port_names);

// The names taken in the store: the serial device map's data (names up to 30 characters, data up
// to 20 bytes) and the port keys' DosDevices (as the console reads them). A store without the
// serial device map or the port keys' parent has none of them (a fresh install, or the driver has
// not run yet). 0, or -1 when the store cannot be read.
int ReadTakenComNames(std::vector<std::string>* serial_map, std::vector<std::string>* port_names);

}  // namespace orvi::console
