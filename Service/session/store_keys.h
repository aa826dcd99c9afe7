#pragma once
// Keys of the configuration store that the service reads and its install writes. Kept in this
// one place until the shared schema headers take them over.

namespace orvi::session {

inline constexpr char kProductKeyPath[] = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05";
inline constexpr char kIpServerListKeyName[] = "IPServerList";
inline constexpr char kDefaultsKeyName[] = "Defaults";
inline constexpr char kDriverServiceKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\ORVI";
inline constexpr char kImagePathValueName[] = "ImagePath";
inline constexpr char kDriverImagePath[] = "%SystemRoot%\\System32\\Drivers\\ORVI.sys";

// A port's mapping record is read with a buffer of this size; a longer value counts as absent.
inline constexpr unsigned kMappingRecordBytes = 250;

}  // namespace orvi::session
