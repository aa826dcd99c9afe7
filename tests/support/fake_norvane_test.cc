// The network-library fake under calls from several threads, as the console's login workers
// make them: every call is recorded once and every scripted answer is given exactly once.

#include "tests/support/fake_norvane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace orvi::testing {
namespace {

TEST(FakeNorvane, CallsFromSeveralThreadsAreEachRecordedAndAnsweredOnce) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 2000;
  FakeNorvane net;
  for (int i = 0; i < kThreads * kCallsEach; ++i) net.login_results.push_back(i);

  std::vector<std::vector<int>> answers(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&net, &answers, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        answers[t].push_back(net.LoginIpServer(AddressOf("127.0.0.1"), "srv", "user", "pw"));
        // A reader while the workers run.
        if (i % 100 == 0) {
          EXPECT_LE(net.Calls().size(), size_t{kThreads * kCallsEach});
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();

  std::set<int> given;
  for (const std::vector<int>& a : answers) given.insert(a.begin(), a.end());
  EXPECT_EQ(given.size(), size_t{kThreads * kCallsEach});
  EXPECT_EQ(*given.begin(), 0);
  EXPECT_EQ(*given.rbegin(), kThreads * kCallsEach - 1);
  EXPECT_TRUE(net.login_results.empty());
  EXPECT_EQ(net.calls.size(), size_t{kThreads * kCallsEach});
  EXPECT_TRUE(std::all_of(net.calls.begin(), net.calls.end(), [](const std::string& c) {
    return c == "LoginIpServer 127.0.0.1 srv user pw";
  }));
}

// Answers scripted under the lock while another thread calls come out in order, each once.
TEST(FakeNorvane, WithLockScriptsWhileAnotherThreadCalls) {
  constexpr int kAnswers = 1000;
  FakeNorvane net;
  std::vector<int> given;
  size_t calls_made = 0;
  std::thread caller([&net, &given, &calls_made] {
    const ConnectRecord record{};
    while (given.size() < size_t{kAnswers}) {
      const int answer = net.OpenStream(&record);
      ++calls_made;
      if (answer != -1) {
        given.push_back(answer);
      } else {
        std::this_thread::yield();  // nothing scripted yet
      }
    }
  });
  for (int i = 1; i <= kAnswers; ++i) {
    net.WithLock([i](FakeNorvane& n) { n.stream_open_results.push_back(i); });
  }
  caller.join();

  for (size_t i = 0; i < given.size(); ++i) EXPECT_EQ(given[i], static_cast<int>(i) + 1);
  EXPECT_TRUE(net.stream_open_results.empty());
  EXPECT_EQ(net.Calls().size(), calls_made);
  EXPECT_EQ(net.opened.size(), calls_made);
}

}  // namespace
}  // namespace orvi::testing
