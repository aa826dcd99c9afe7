#pragma once
// A main frame over a temporary store, the scripted network library and recording seams.

#include <QApplication>
#include <QTest>
#include <QTreeWidgetItem>
#include <memory>

#include "console/app/main_frame.h"
#include "console/servers/search.h"
#include "console/ui/console_services.h"
#include "console/views/line_list.h"
#include "console/views/server_tree.h"
#include "tests/support/store_root_test.h"
#include "tests/support/console_fakes.h"
#include "tests/support/fake_norvane.h"

namespace orvi::console::testing {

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
    for (int i = 0; i < 400 && Frame().SearchInProgress(); ++i) {
      QTest::qWait(10);
    }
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
  void AddIpServer(const char* name, const char* address, const char* protocol) {
    SetRaw(common::kIpServerListKeyPath, name, reg::REG_MULTI_SZ,
           std::string(address) + '\0' + protocol + '\0' + '\0');
  }

  orvi::testing::FakeNorvane net_;
  orvi::testing::RecordingMessageBoxes boxes_;
  orvi::testing::RecordingBeeper beeper_;
  orvi::testing::CountingDriverRestart restart_;
  ConsoleServices services_{boxes_, beeper_, restart_, net_};
  std::unique_ptr<MainFrame> frame_;
};

}  // namespace orvi::console::testing
