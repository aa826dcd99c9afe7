// Drives the .reg reader with arbitrary bytes. Whatever it accepts must survive the writer: the
// values it read, written out and read again, come back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/orvireg/key_name.h"
#include "tools/orvireg/reg_export.h"
#include "tools/orvireg/reg_file.h"

namespace {

using orvi::orvireg::ExportKey;
using orvi::orvireg::RegFileParse;
using orvi::orvireg::RegOperation;

std::vector<RegOperation> SetValues(const RegFileParse& parse) {
  std::vector<RegOperation> sets;
  for (const RegOperation& op : parse.operations) {
    if (op.kind != RegOperation::Kind::kSetValue) continue;
    RegOperation copy = op;
    copy.line = 0;
    sets.push_back(std::move(copy));
  }
  return sets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegFileParse parse =
      orvi::orvireg::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parse.ok()) {
    if (parse.error_line < 1 || !parse.operations.empty()) std::abort();
    return 0;
  }
  std::vector<RegOperation> sets = SetValues(parse);
  std::vector<ExportKey> keys;
  for (const RegOperation& op : sets) {
    std::string path = orvi::orvireg::FullKeyName(op.key);
    if (keys.empty() || keys.back().path != path) keys.push_back({path, {}});
    keys.back().values.push_back({op.name, op.type, op.data});
  }
  std::string text, error;
  if (!orvi::orvireg::FormatRegFile(keys, &text, &error)) return 0;  // a name with a line break
  RegFileParse again = orvi::orvireg::ParseRegFile(text);
  if (!again.ok() || SetValues(again) != sets) std::abort();
  return 0;
}
