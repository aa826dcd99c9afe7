/*
 * Fills a NorvaneConfig from environment variables. Discovery targets come from a comma-separated
 * list of IPv4 literals with optional ports, and timeouts and the server port come from bounded
 * decimal numbers. Any value that is absent or does not parse leaves its default in place.
 */
#include "norvane/config.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

namespace orvi::norvane {
namespace {

// Decimal number within [min, max]; false for anything else.
bool ParseNumber(std::string_view s, long min, long max, long* out) {
  // At most 9 digits, so the largest value, 999999999, fits a long with no overflow. Signs and
  // spaces are refused.
  if (s.empty() || s.size() > 9) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

bool ParseTarget(std::string_view item, Endpoint* out) {
  std::string_view host = item;
  long port = kDefaultDiscoveryPort;
  if (const size_t colon = item.find(':'); colon != std::string_view::npos) {
    host = item.substr(0, colon);
    if (!ParseNumber(item.substr(colon + 1), 1, 65535, &port)) return false;
  }
  in_addr addr{};
  // The host must be a dotted IPv4 literal, since names are not resolved. s_addr is already in
  // network byte order.
  if (inet_pton(AF_INET, std::string(host).c_str(), &addr) != 1) return false;
  out->ip_net = addr.s_addr;
  out->port = static_cast<uint16_t>(port);
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void ReadMs(const char* name, int* value) {
  const char* text = std::getenv(name);
  long v = 0;
  // Values outside 1..600000, or unset, keep the default.
  if (text != nullptr && ParseNumber(text, 1, 600000, &v)) *value = static_cast<int>(v);
}

}  // namespace

int ParseTargets(std::string_view text, std::vector<Endpoint>* out) {
  int bad = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty items, as from ",," or a trailing comma, are skipped and not counted as bad.
    if (item.empty()) continue;
    Endpoint e;
    if (ParseTarget(item, &e)) {
      out->push_back(e);
    } else {
      ++bad;
    }
  }
  return bad;
}

NorvaneConfig ConfigFromEnvironment() {
  NorvaneConfig config;
  if (const char* targets = std::getenv("ORVI_NORVANE_TARGETS"); targets != nullptr) {
    // The bad count is ignored here. If the variable is set but no entry parses, the target list
    // stays empty, with no loopback fallback.
    ParseTargets(targets, &config.targets);
  } else {
    config.targets.push_back(Endpoint{htonl(INADDR_LOOPBACK), kDefaultDiscoveryPort});
  }
  ReadMs("ORVI_NORVANE_DISCOVERY_MS", &config.discovery_ms);
  ReadMs("ORVI_NORVANE_CONNECT_MS", &config.connect_ms);
  ReadMs("ORVI_NORVANE_REPLY_MS", &config.reply_ms);
  if (const char* port = std::getenv("ORVI_NORVANE_SERVER_PORT"); port != nullptr) {
    long v = 0;
    if (ParseNumber(port, 1, 65535, &v)) config.server_port = static_cast<uint16_t>(v);
  }
  return config;
}

}  // namespace orvi::norvane
