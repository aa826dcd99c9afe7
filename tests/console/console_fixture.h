#pragma once
// A main frame over a temporary store, the scripted network library and recording seams.

#include <QApplication>
#include <QTest>
#include <QTreeWidgetItem>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "console/app/main_frame.h"
#include "console/servers/search.h"
#include "console/ui/console_services.h"
#include "console/views/line_list.h"
#include "console/views/server_tree.h"
#include "tests/support/store_root_test.h"
#include "tests/support/console_fakes.h"
#include "tests/support/fake_norvane.h"

namespace orvi::console::testing {

// The scripted library with logins answered per server, and logins that wait at a gate until the
// test releases them (a worker "inside the library").
class ScriptedNet : public orvi::testing::FakeNorvane {
 public:
  void SetLoginResult(const std::string& server, int result) {
    std::lock_guard lock(gate_mutex_);
    results_[server] = result;
  }
  void Gate(const std::string& server) {
    std::lock_guard lock(gate_mutex_);
    gated_.insert(server);
  }
  void Release() {
    std::lock_guard lock(gate_mutex_);
    gated_.clear();
    gate_.notify_all();
  }
  // Every login that began has returned.
  bool AllReturned() const { return inside_.load() == 0; }

  int LoginIpServer(uint32_t address, const char* server_name, const char* login_name,
                    const char* password) override {
    FakeNorvane::LoginIpServer(address, server_name, login_name, password);
    return Answer(server_name);
  }
  int LoginIpxServer(const char* server_name, const char* login_name,
                     const char* password) override {
    FakeNorvane::LoginIpxServer(server_name, login_name, password);
    return Answer(server_name);
  }

 private:
  int Answer(const std::string& server) {
    ++inside_;
    std::unique_lock lock(gate_mutex_);
    gate_.wait(lock, [&] { return gated_.count(server) == 0; });
    auto it = results_.find(server);
    const int result = it == results_.end() ? kLoginAccepted : it->second;
    --inside_;
    return result;
  }
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  std::set<std::string> gated_;
  std::map<std::string, int> results_;
  std::atomic<int> inside_{0};
};

class ConsoleTest : public orvi::testing::StoreRootTest {
 protected:
  void TearDown() override {
    frame_.reset();
    StoreRootTest::TearDown();
  }

  // The frame, not shown (showing it starts the first search).
  MainFrame& Frame() {
    if (!frame_) frame_ = std::make_unique<MainFrame>(services_);
    return *frame_;
  }
  ServerTree& Tree() { return *Frame().Tree(); }
  LineList& List() { return *Frame().List(); }

  // Runs the search and the frame's timer until the search has ended.
  void SearchToEnd() {
    Frame().OnSearch();
    WaitSearchEnd();
  }
  // Runs the frame's timer until the search in progress has ended.
  void WaitSearchEnd() {
    for (int i = 0; i < 400 && Frame().SearchInProgress(); ++i) QTest::qWait(10);
  }

  std::vector<std::string> Children(QTreeWidgetItem* item) const {
    std::vector<std::string> names;
    for (int i = 0; i < item->childCount(); ++i) {
      names.push_back(item->child(i)->text(0).toStdString());
    }
    return names;
  }
  std::vector<std::string> Row(int row) {
    std::vector<std::string> cells;
    for (int c = 0; c < List().ColumnCount(); ++c) cells.push_back(List().Text(row, c).toStdString());
    return cells;
  }
  std::vector<std::string> Headers() {
    std::vector<std::string> h;
    for (int c = 0; c < List().ColumnCount(); ++c) h.push_back(List().HeaderText(c).toStdString());
    return h;
  }

  void AddPort(const char* key_name, const char* com) {
    SetRaw(orvi::testing::PortKeyPath(key_name), "DosDevices", reg::REG_SZ,
           std::string(com) + '\0');
  }

  ScriptedNet net_;
  orvi::testing::RecordingMessageBoxes boxes_;
  orvi::testing::RecordingBeeper beeper_;
  orvi::testing::CountingDriverRestart restart_;
  ConsoleServices services_{boxes_, beeper_, restart_, net_};
  std::unique_ptr<MainFrame> frame_;
};

}  // namespace orvi::console::testing
