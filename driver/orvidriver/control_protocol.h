#pragma once
// The driver's own control socket (RunDir()/DriverControl, SOCK_SEQPACKET): `ORVIDriver status`
// and the preload library ask about a port and, for a port they hold open, set DTR and RTS,
// the data size and parity, or wait for a modem-line change. One request per connection; a
// request that names no port carries the application's descriptor of the port (SCM_RIGHTS).
// Changes and waits need the right to use the port: a descriptor of its pty opened for reading
// and writing, or a peer (by its credentials) that may open the pty so. Without that, STATUS
// answers only whether the port is in use.
//
// Requests (ASCII, one message):
//   STATUS [PORT]                 the port's report
//   MODEM SET|BIS|BIC MASK        DTR and RTS as TIOCMSET/TIOCMBIS/TIOCMBIC (TIOCM bits, hex)
//   FORMAT DATABITS PARITY        data size 5..8 and parity code 0..4 (none odd even mark space)
//   WAIT MASK                     answers once a line in MASK (TIOCM_CTS/DSR/RNG/CD) changes
//   OPEN                          answers once the caller's session is connected ("OK"), or
//                                 "ERR ENXIO ..." / "ERR EBUSY ..." when it cannot be
//   EXCL 0|1                      TIOCNXCL / TIOCEXCL: other opens fail with EBUSY meanwhile
// Replies: "OK" followed by the report's fields, "OK port=COM5 in_use=0|1" (a caller without
// the right to use the port), or "ERR " and a reason ("ERR EACCES ..." for that right missing,
// "ERR EAGAIN ..." for a peer at its limit of waits).
//
// Pure functions over text; no I/O. Built into the daemon and the preload library alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvi::driver {

inline constexpr char kControlSocketName[] = "DriverControl";
inline constexpr size_t kControlMessageMax = 256;
inline constexpr size_t kReportPortChars = 15;
inline constexpr size_t kReportPathChars = 63;
inline constexpr size_t kReportSessionChars = 15;

enum class ControlVerb : uint8_t { kStatus, kModem, kFormat, kWait, kOpen, kExclusive };
enum class ModemOp : uint8_t { kSet, kBis, kBic };

struct ControlRequest {
  ControlVerb verb = ControlVerb::kStatus;
  char port[kReportPortChars + 1] = {};  // kStatus by name; empty: the passed descriptor's port
  ModemOp op = ModemOp::kSet;
  uint32_t mask = 0;  // kModem, kWait: TIOCM bits
  uint8_t data_bits = 8;
  uint8_t parity = 0;
  bool exclusive = false;  // kExclusive
};

// 0, or -1 for text that is no valid request (unknown verb, bad number, value out of range,
// extra words).
int ParseControlRequest(std::string_view text, ControlRequest* out);
// The request's text into `out`; its length, or -1 when it does not fit.
int FormatControlRequest(const ControlRequest& request, std::span<char> out);

// What a status request answers.
struct PortReport {
  char port[kReportPortChars + 1] = {};
  char pts[kReportPathChars + 1] = {};
  char session[kReportSessionChars + 1] = {};  // "idle", "opening", "connected", "closing"
  bool has_modem_status = false;               // false outside a session
  uint8_t modem_status = 0;                    // the last RepModemStatus byte
  bool dtr = false;
  bool rts = false;
  uint32_t baud = 0;                           // last rate sent, 0 for none
  uint8_t data_bits = 8;
  uint8_t stop_code = 0;
  uint8_t parity = 0;
  bool format_override = false;                // data size and parity came from the preload
  uint64_t bytes_to_line = 0;                  // this session's (or the last one's) bytes
  uint64_t bytes_from_line = 0;
};

// "OK port=COM5 pts=/dev/pts/3 session=connected modem=30 dtr=1 rts=1 baud=9600 format=8,0,0
// override=0 to_line=12 from_line=5"; modem=- outside a session. Length, or -1 when it does not fit.
int FormatPortReport(const PortReport& report, std::span<char> out);
// 0, or -1 for a reply that is not an OK report.
int ParsePortReport(std::string_view text, PortReport* out);

// What a status request answers a caller that may not use the port.
struct PortSummary {
  char port[kReportPortChars + 1] = {};
  bool in_use = false;  // an application has it open or a session runs
};
// "OK port=COM5 in_use=1". Length, or -1 when it does not fit.
int FormatPortSummary(const PortSummary& summary, std::span<char> out);
// 0, or -1 for a reply that is not a summary (a full report is not one).
int ParsePortSummary(std::string_view text, PortSummary* out);

// The reply "ERR <reason>" (reason without line breaks). Length, or -1.
int FormatControlError(std::string_view reason, std::span<char> out);

// Modem-status byte (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80) to TIOCM bits, and the report to
// what TIOCMGET answers (the status lines plus DTR and RTS).
int TiocmFromModemStatus(uint8_t modem_status);
int TiocmFromReport(const PortReport& report);

// Whether a change of the modem-status byte from `old_status` to `new_status` ends a
// TIOCMIWAIT on the TIOCM lines in `mask`.
bool ModemChangeMatches(uint32_t mask, uint8_t old_status, uint8_t new_status);

// DTR and RTS after a TIOCMSET/TIOCMBIS/TIOCMBIC with `mask`.
void ApplyModemOp(ModemOp op, uint32_t mask, bool* dtr, bool* rts);

// Human-readable modem-status lines ("CTS DSR"), for `ORVIDriver status`.
int DescribeModemStatus(uint8_t modem_status, std::span<char> out);

}  // namespace orvi::driver
