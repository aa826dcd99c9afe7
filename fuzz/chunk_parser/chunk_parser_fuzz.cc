// Any bytes on ControlWrite: the parser must stay inside the chunk, hand out names that lie in
// it, and never report more requests than there are bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Service/pipes/chunk_parser.h"
#include "contracts/driver_channel.h"

namespace {

class Checker final : public orvi::pipes::RequestHandler {
 public:
  explicit Checker(std::span<const uint8_t> chunk) : chunk_(chunk) {}
  void OnOpenPort(std::string_view name) override {
    const auto* begin = reinterpret_cast<const char*>(chunk_.data());
    if (!name.empty() && (name.data() < begin || name.data() + name.size() > begin + chunk_.size())) {
      std::abort();
    }
    if (name.find('\0') != std::string_view::npos) std::abort();
    ++calls;
  }
  void OnSetBaudRate(uint32_t) override { ++calls; }
  void OnSetLineFormat(uint8_t, uint8_t, uint8_t) override { ++calls; }
  void OnModemControl(uint8_t code) override {
    if (!orvi::channel::IsBareRequest(code)) std::abort();
    ++calls;
  }
  void OnPurgeTransmit() override { ++calls; }
  void OnPurgeReceive() override { ++calls; }
  void OnClosePort() override { ++calls; }
  size_t calls = 0;

 private:
  std::span<const uint8_t> chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The service never parses more than one chunk at a time.
  if (size > orvi::channel::kControlChunkSize) size = orvi::channel::kControlChunkSize;
  std::vector<uint8_t> chunk(data, data + size);  // exact size, so ASan sees any overrun
  Checker checker(chunk);
  const size_t handled = orvi::pipes::ParseChunk(chunk, checker);
  if (handled != checker.calls || handled > size) std::abort();
  return 0;
}
