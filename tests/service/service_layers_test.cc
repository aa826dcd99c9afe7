// The service's folders depend one way: host → connect → session → telnet, pipes. A folder that
// includes one above it brings back a cycle of libraries (the session once reached into host
// for its reporter and into connect for its open procedure).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace orvi {
namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* folder;
  std::set<std::string> may_include;  // folders of Service/ besides its own
};

const Layer kLayers[] = {
    {"telnet", {"pipes"}},
    {"pipes", {"telnet"}},
    {"session", {"telnet", "pipes"}},
    {"connect", {"session", "telnet", "pipes"}},
};

// "file:line: text" for each include of a Service/ folder the layer may not use.
std::vector<std::string> ForbiddenIncludes(const Layer& layer, size_t& files_read) {
  const std::string prefix = "#include \"Service/";
  const fs::path dir = fs::path(ORVI_TEST_SOURCE_DIR) / "Service" / layer.folder;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cc") continue;
    ++files_read;
    std::ifstream in(entry.path());
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (line.rfind(prefix, 0) != 0) continue;
      const size_t end = line.find('/', prefix.size());
      const std::string folder = line.substr(prefix.size(), end - prefix.size());
      if (folder == layer.folder || layer.may_include.count(folder) != 0) continue;
      found.push_back(entry.path().filename().string() + ":" + std::to_string(number) + ": " +
                      line);
    }
  }
  return found;
}

void PrintTo(const Layer& layer, std::ostream* out) { *out << layer.folder; }

class ServiceLayers : public ::testing::TestWithParam<Layer> {};

TEST_P(ServiceLayers, IncludeNothingAboveThem) {
  size_t files_read = 0;
  EXPECT_EQ(ForbiddenIncludes(GetParam(), files_read), std::vector<std::string>{});
  EXPECT_GT(files_read, 0u);
}

INSTANTIATE_TEST_SUITE_P(Service, ServiceLayers, ::testing::ValuesIn(kLayers),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace orvi
