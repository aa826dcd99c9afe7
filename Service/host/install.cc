/*
 * Installs the service pieces. InstallDriver and InstallService each write one unit file into the
 * unit directory, built from this program's own path and ORVI_ROOT. CreateProductKeys makes the
 * configuration keys in the store. Unit files are created exclusively, so a unit already present
 * counts as a create failure and is left as it is. The driver's ImagePath is stored only after its
 * unit file has been written.
 */
#include "Service/host/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Service/host/service_message.h"
#include "Service/host/unit_file.h"
#include "common/registry_paths.h"
#include "platform/paths.h"
#include "platform/registry/registry.h"
#include "platform/unique_fd.h"

namespace orvi::host {

namespace {

constexpr size_t kProgramPathBytes = 512;

constexpr char kInstallServiceFailed[] = "Unable to Install Service";
constexpr char kServiceManagerFailed[] = "Unable to Install Service\nOpenSCManager Failed";
constexpr char kServiceCreateFailed[] = "Unable to Install Service\nCreateService Failed";
constexpr char kDriverManagerFailed[] = "Unable to Install Driver\nOpenSCManager Failed";
constexpr char kDriverCreateFailed[] = "Unable to Install Driver\nCreateService Failed";

// The running program's full path, as the 512-byte buffer holds it.
std::optional<std::string> ProgramPath() {
  char buffer[kProgramPathBytes];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and fills the whole buffer when the path is longer, so a result of
  // the full size counts as failure rather than a cut-down path.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

// The unit directory stands for the service manager's database: it must exist or be made.
std::optional<std::string> OpenUnitDirectory() {
  std::string dir = platform::UnitDir();
  // The directory must also be writable, else CreateUnit could not add the file.
  if (dir.empty() || !platform::MakeDirs(dir, 0755) || access(dir.c_str(), W_OK) != 0) {
    return std::nullopt;
  }
  return dir;
}

// Passed to DriverProgramFor as its executable check.
bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The path with symbolic links resolved, as /proc/self/exe names the program; empty when
// there is no such folder (the build tree moved or gone).
std::string CanonicalPath(const char* path) {
  char resolved[PATH_MAX];
  // resolved is read only on success, so a missing build folder yields "".
  return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string OrviRoot() {
  const char* root = std::getenv("ORVI_ROOT");
  // Unset gives an empty root, which is passed into the unit texts as it stands.
  return root ? std::string(root) : std::string();
}

// Creating a service: its unit file, which must not exist yet. A file that cannot be written
// whole is removed again.
bool CreateUnit(const std::string& dir, const char* name, const std::optional<std::string>& text) {
  // No text means the program path or the unit text could not be had, and that is reported like a
  // create failure.
  if (!text) return false;
  const std::string path = dir + "/" + name;
  // O_EXCL turns an existing unit file into a failure instead of overwriting it.
  platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return false;
  size_t done = 0;
  while (done < text->size()) {
    ssize_t n = write(fd.Get(), text->data() + done, text->size() - done);
    // Interrupted writes are retried; a zero-byte write stops the loop and fails the check below
    // instead of looping forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Success needs every byte written and flushed to disk; otherwise the file is removed so no
  // partial unit remains.
  if (done != text->size() || fsync(fd.Get()) != 0) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

void StoreDriverImagePath() {
  reg::Key created;
  reg::Dword disposition = 0;
  // The service manager keeps a key per service; here the install makes it.
  if (reg::RegCreateKeyEx(reg::Key::LocalMachine(), common::kDriverServiceKeyPath, "",
                          reg::REG_OPTION_NON_VOLATILE, reg::KEY_ALL_ACCESS, nullptr, created,
                          &disposition) != reg::ERROR_SUCCESS) {
    // Failing to create or open the key is silent, unlike a unit file failure.
    return;
  }
  // The handle from the create is needed only to make sure the key exists; the key is then
  // reopened with write access.
  reg::RegCloseKey(created);
  reg::Key key;
  if (reg::RegOpenKeyEx(reg::Key::LocalMachine(), common::kDriverServiceKeyPath, reg::KEY_WRITE,
                        key) != reg::ERROR_SUCCESS) {
    return;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(common::kDriverImagePath);
  // The length includes the terminating zero.
  reg::RegSetValueEx(key, common::kImagePathValueName, reg::REG_EXPAND_SZ, data,
                     static_cast<reg::Dword>(std::strlen(common::kDriverImagePath) + 1));
}

}  // namespace

void InstallDriver() {
  std::optional<std::string> dir = OpenUnitDirectory();
  if (!dir) {
    ShowServiceMessage(kServiceCaption, kDriverManagerFailed);
    return;
  }
  std::optional<std::string> text;
  // When the program path cannot be read, text stays empty and CreateUnit reports the create
  // failure.
  if (std::optional<std::string> self = ProgramPath()) {
    const std::string driver = DriverProgramFor(*self, CanonicalPath(ORVI_BUILD_SERVICE_DIR),
                                                ORVI_BUILD_DRIVER_PROGRAM, IsExecutable);
    text = DriverUnitText({driver, OrviRoot()});
  }
  if (!CreateUnit(*dir, kDriverUnitName, text)) {
    ShowServiceMessage(kServiceCaption, kDriverCreateFailed);
    return;
  }
  // Reached only when the unit file was written.
  StoreDriverImagePath();
}

void InstallService() {
  // The program path is checked before the unit directory, so a missing path reports the general
  // install failure.
  std::optional<std::string> self = ProgramPath();
  if (!self) {
    ShowServiceMessage(kServiceCaption, kInstallServiceFailed);
    return;
  }
  std::optional<std::string> dir = OpenUnitDirectory();
  if (!dir) {
    ShowServiceMessage(kServiceCaption, kServiceManagerFailed);
    return;
  }
  if (!CreateUnit(*dir, kServiceUnitName, ServiceUnitText({*self, OrviRoot()}))) {
    ShowServiceMessage(kServiceCaption, kServiceCreateFailed);
  }
}

void CreateProductKeys() {
  // Each key is created on its own: results and dispositions are not checked, and a failure on one
  // does not skip the rest.
  for (const char* path : {common::kProductKeyPath, common::kIpServerListKeyPath,
                           common::kDefaultsKeyPath, common::kPortParametersKeyPath}) {
    reg::Key key;
    reg::Dword disposition = 0;
    reg::RegCreateKeyEx(reg::Key::LocalMachine(), path, "", reg::REG_OPTION_NON_VOLATILE,
                        reg::KEY_ALL_ACCESS, nullptr, key, &disposition);
  }
}

}  // namespace orvi::host
