#pragma once
// Installation (command line "1"): the driver service "ORVI" and the service "ORVI2KSVC" as
// unit files in the unit directory, the driver's "ImagePath" in the store, and the product key
// with its two subkeys. Each routine reports its own failures as service messages; none stops
// the next.

namespace orvi::host {

void InstallDriver();
void InstallService();
// Creates the product key and its "IPServerList" and "Defaults" subkeys, and the port keys'
// parent, where missing. Silent: the console reports a missing key when it needs one.
void CreateProductKeys();

}  // namespace orvi::host
