// Search: the tree rebuilt and merged with discovery, one login worker per server, the timer that
// ends the search; offscreen against the scripted network library.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>

#include "console/app/command_table.h"
#include "tests/console/console_fixture.h"

namespace orvi::console::testing {
namespace {

using orvi::testing::RecordingBeeper;

class SearchTest : public ConsoleTest {
 protected:
  TreeImage ImageOf(int kind, const char* name) {
    QTreeWidgetItem* item = Tree().FindServer(kind, name);
    EXPECT_NE(item, nullptr) << name;
    return Tree().ImageOf(item);
  }
  std::vector<std::string> LoginCalls() {
    std::vector<std::string> logins;
    for (const std::string& c : net_.Calls()) {
      if (c.rfind("Login", 0) == 0) logins.push_back(c);
    }
    std::sort(logins.begin(), logins.end());
    return logins;
  }
  // Waits (really: the workers are threads) until `n` logins have been asked for.
  void WaitForLogins(size_t n) {
    for (int i = 0; i < 500 && LoginCalls().size() < n; ++i) QTest::qWait(5);
    ASSERT_EQ(LoginCalls().size(), n);
  }
};

TEST_F(SearchTest, ConfiguredAndDiscoveredServersMergeAndEachGetsItsLoginState) {
  AddIpServer("cfg", "10.1.2.3", "DADI");
  AddIpServer("vcfg", "10.1.2.4", "VORI");
  AddDefaultLogin({"????????", "????????", "demo", "demo"});
  AddServerLogin("cfg", {"????????", "????????", "????????", "????????"});
  net_.ip_servers = {{"agsim", "DADI"}, {"vori", "VORI"}, {"cfg", "DADI"}};
  net_.ipx_servers = {"nw"};
  net_.SetLoginResult("agsim", kLoginAccepted);
  net_.SetLoginResult("cfg", kInvalidPassword);
  net_.SetLoginResult("nw", kLoginAcceptedMarked);

  SearchToEnd();
  ASSERT_FALSE(Frame().SearchInProgress());

  const std::vector<std::string> calls = net_.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "DiscoverIpServers");
  EXPECT_EQ(calls[1], "DiscoverIpxServers");
  // The configured "cfg" clashes with a discovered one: one message, one item.
  EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{DuplicateServerMessage("cfg")}));
  EXPECT_EQ(Children(Tree().IpServers()),
            (std::vector<std::string>{"agsim", "cfg", "vcfg", "vori"}));
  EXPECT_EQ(Children(Tree().IpxServers()), (std::vector<std::string>{"nw"}));

  // VORI servers (by discovery or by their entry) get no worker; the stored login of cfg is all
  // unset and goes out empty; the default login serves the others.
  EXPECT_EQ(LoginCalls(), (std::vector<std::string>{"LoginIpServer 0.0.0.0 agsim demo demo",
                                                    "LoginIpServer 10.1.2.3 cfg  ",
                                                    "LoginIpxServer nw demo demo"}));
  EXPECT_EQ(Frame().Search().WorkersStarted(), 3);
  EXPECT_EQ(ImageOf(kServerKindIp, "agsim"), TreeImage::kServerLoggedIn);
  EXPECT_EQ(ImageOf(kServerKindIp, "cfg"), TreeImage::kServerLoginFailed);
  EXPECT_EQ(ImageOf(kServerKindIp, "vcfg"), TreeImage::kServerNoLogin);
  EXPECT_EQ(ImageOf(kServerKindIp, "vori"), TreeImage::kServerNoLogin);
  EXPECT_EQ(ImageOf(kServerKindIpx, "nw"), TreeImage::kServerLoggedIn);
  EXPECT_EQ(Tree().FindServer(kServerKindIp, "cfg")
                ->data(0, Qt::AccessibleDescriptionRole)
                .toString()
                .toStdString(),
            "server: login failed");

  std::vector<RecordingBeeper::Tone> tones = beeper_.tones;
  std::sort(tones.begin(), tones.end(),
            [](auto& a, auto& b) { return a.frequency_hz < b.frequency_hz; });
  EXPECT_EQ(tones, (std::vector<RecordingBeeper::Tone>{{800, 0}, {3000, 0}, {3000, 0}}));

  // The search ends on the top root with everything expanded.
  EXPECT_EQ(Tree().currentItem(), Tree().TopRoot());
  EXPECT_TRUE(Tree().AgServers()->isExpanded());
  EXPECT_TRUE(Tree().IpxServers()->isExpanded());
  EXPECT_EQ(Headers(), (std::vector<std::string>{"      Name"}));
  EXPECT_EQ(Frame().StatusText().toStdString(), "For Help, press F1");
  EXPECT_FALSE(List().SearchAnimationVisible());
  EXPECT_EQ(Frame().ActionFor(Command::kSearch)->text().toStdString(), "Search\t Ctrl+S");
}

TEST_F(SearchTest, WhileAWorkerRunsTheSearchHoldsAndRefusesAnother) {
  net_.ip_servers = {{"slow", "DADI"}};
  net_.Gate("slow");
  Frame().OnSearch();
  EXPECT_TRUE(Frame().SearchInProgress());
  EXPECT_EQ(Frame().ActionFor(Command::kSearch)->text().toStdString(), "Logon in Progress");
  EXPECT_TRUE(Frame().ActionFor(Command::kSearch)->isChecked());
  WaitForLogins(1);
  QTest::qWait(700);  // a tick of the 500 ms timer finds the worker running
  EXPECT_TRUE(Frame().SearchInProgress());
  EXPECT_TRUE(List().SearchAnimationVisible());
  EXPECT_EQ(Frame().StatusText().toStdString(), "Login : slow...\t ");

  const size_t calls = net_.Calls().size();
  Frame().OnRefresh();
  Frame().OnSearch();
  EXPECT_EQ(net_.Calls().size(), calls);
  EXPECT_EQ(beeper_.tones, (std::vector<RecordingBeeper::Tone>{{800, 0}, {800, 0}}));

  net_.Release();
  WaitSearchEnd();
  EXPECT_FALSE(Frame().SearchInProgress());
  EXPECT_EQ(ImageOf(kServerKindIp, "slow"), TreeImage::kServerLoggedIn);
  EXPECT_FALSE(List().SearchAnimationVisible());
}

TEST_F(SearchTest, WithoutServersTheFirstTickEndsTheSearch) {
  Frame().OnSearch();
  EXPECT_TRUE(Frame().SearchInProgress());
  EXPECT_EQ(Frame().Search().WorkersStarted(), 0);
  QTest::qWait(700);
  EXPECT_FALSE(Frame().SearchInProgress());
}

TEST_F(SearchTest, AServerGoneFromTheTreeKeepsItsOutcomeToItself) {
  net_.ip_servers = {{"slow", "DADI"}};
  net_.Gate("slow");
  Frame().OnSearch();
  WaitForLogins(1);
  net_.ip_servers.clear();
  ASSERT_TRUE(Tree().Rebuild());
  net_.Release();
  WaitSearchEnd();
  EXPECT_FALSE(Frame().SearchInProgress());
  EXPECT_TRUE(beeper_.tones.empty());
  EXPECT_EQ(Tree().FindServer(kServerKindIp, "slow"), nullptr);
}

TEST_F(SearchTest, ClosingTheWindowWhileAWorkerIsInTheLibraryIsSafe) {
  net_.ip_servers = {{"slow", "DADI"}};
  net_.Gate("slow");
  Frame().OnSearch();
  WaitForLogins(1);
  // The bound passes with the worker still inside the library.
  EXPECT_EQ(Frame().Search().ShutdownWorkers(50), 1);
  frame_.reset();
  net_.Release();
  // The worker comes back to a window that is gone; nothing of it is touched.
  for (int i = 0; i < 200 && !net_.AllReturned(); ++i) QTest::qWait(5);
  EXPECT_TRUE(net_.AllReturned());
  QTest::qWait(20);
  EXPECT_TRUE(beeper_.tones.empty());
}

TEST_F(SearchTest, RefreshSearchesWhenIdle) {
  Frame().OnRefresh();
  EXPECT_TRUE(Frame().SearchInProgress());
  EXPECT_EQ(net_.Calls(), (std::vector<std::string>{"DiscoverIpServers", "DiscoverIpxServers"}));
  WaitSearchEnd();
  EXPECT_FALSE(Frame().SearchInProgress());
}

}  // namespace
}  // namespace orvi::console::testing
