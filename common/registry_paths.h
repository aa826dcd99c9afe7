#pragma once
// Every key, value name and size of the configuration that the console writes and the service
// and the port driver read. All keys lie under the local machine hive.
//
// Buffer sizes are part of the data model: a reader that reads with N bytes treats a longer value
// as absent, so changing a size changes what each program sees.

#include <cstddef>

#include "platform/registry/registry.h"

namespace orvi::common {

using reg::Dword;

// Keys. The product key and its two subkeys exist from installation on; only port keys are
// created by the programs themselves.
inline constexpr char kProductKeyPath[] = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05";
inline constexpr char kIpServerListKeyName[] = "IPServerList";
inline constexpr char kIpServerListKeyPath[] =
    "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\IPServerList";
inline constexpr char kDefaultsKeyName[] = "Defaults";
inline constexpr char kDefaultsKeyPath[] = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05\\Defaults";
inline constexpr char kPortParametersKeyPath[] =
    "SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters";
inline constexpr char kSerialCommKeyPath[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr char kDriverServiceKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\ORVI";

// Value names.
inline constexpr char kDefaultLoginValueName[] = "Defaults";  // in the "Defaults" key
inline constexpr char kDosDevicesValueName[] = "DosDevices";
inline constexpr char kUseLineDefaultsValueName[] = "UseLineDefaults";
inline constexpr char kConnectTimeValueName[] = "ConnectTime";
inline constexpr char kImagePathValueName[] = "ImagePath";
inline constexpr char kDriverImagePath[] = "%SystemRoot%\\System32\\Drivers\\ORVI.sys";

// A port key is "ORVI" followed by the port name without its first three characters; a serial
// device map entry of this system has "ORVI" somewhere in its value name.
inline constexpr char kPortKeyPrefix[] = "ORVI";
inline constexpr size_t kPortNamePrefixChars = 3;  // "COM"
inline constexpr char kSerialCommOwnMarker[] = "ORVI";

// Unset credentials: any element holding a '?' counts as empty.
inline constexpr char kUnsetMarker = '?';
inline constexpr char kUnsetText[] = "????????";
inline constexpr char kUnsetTextLong[] = "????????????????";

// Server protocols of the IP server list.
inline constexpr char kServerProtocolDadi[] = "DADI";
inline constexpr char kServerProtocolVori[] = "VORI";

// Mapping record.
inline constexpr Dword kMappingRecordBytes = 250;      // write buffer and every full read
inline constexpr Dword kMappingRecordScanBytes = 250;
inline constexpr Dword kMappingWildcardScanBytes = 200;  // the shortest scan any reader uses
inline constexpr size_t kMappingRecordElements = 12;
inline constexpr size_t kDirectRecordElements = 10;
inline constexpr size_t kMappingCredentialMaxChars = 16;
inline constexpr size_t kMappingServerNameMaxChars = 24;  // what the console's field accepts
inline constexpr size_t kMappingLineNameMaxChars = 16;
// Value names in the product key as the mapping delete scans them.
inline constexpr Dword kMappingNameBufferChars = 25;

// IP server entry.
inline constexpr size_t kIpServerNameMaxChars = 24;
inline constexpr Dword kIpServerEntryBytes = 50;  // by-name lookup, protocol reader, service list
inline constexpr Dword kServiceIpListNameBufferChars = 25;  // names up to 24 characters
inline constexpr Dword kConsoleIpListNameBufferChars = 40;  // names up to 39 characters
inline constexpr Dword kConsoleIpListDataBytes = 30;
inline constexpr Dword kIpServerEntryLengthBase = 22;  // written length = protocol length + 22
inline constexpr size_t kDottedAddressMaxChars = 15;   // "255.255.255.255"
inline constexpr size_t kServerProtocolMaxChars = 7;   // the server type slots hold 8 bytes

// Server login entry and default login.
inline constexpr size_t kLoginStrings = 4;
inline constexpr size_t kLoginStringMaxChars = 16;
inline constexpr Dword kLoginEntryWriteBytes = 100;
inline constexpr Dword kLoginDialogReadBytes = 100;  // the login dialogs, console server entry
inline constexpr Dword kLoginShortReadBytes = 50;    // console default login, service both

// Port key.
inline constexpr size_t kPortNameMaxChars = 8;  // keeps "ORVI<n>" within the service's 9 chars
inline constexpr Dword kServicePortKeyNameBufferChars = 10;
inline constexpr Dword kServiceDosDevicesBytes = 10;
inline constexpr Dword kConsolePortKeyNameBufferChars = 30;
inline constexpr Dword kConsoleDosDevicesBytes = 20;
inline constexpr Dword kPortConnectTimeMaxSeconds = 600;

// Serial device map, as the console reads it.
inline constexpr Dword kSerialCommNameBufferChars = 30;
inline constexpr Dword kSerialCommDataBytes = 20;

}  // namespace orvi::common
