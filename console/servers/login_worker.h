#pragma once
// The search's login workers: one thread per server, each logging in with the server's stored
// login (or the default login) and reporting its start and its outcome through queued signals to
// a reporter that lives on the UI thread. Workers never touch a widget, share nothing with each
// other, and hold no pointer to any window: when the window goes, the pool detaches the reporter
// first, so a worker still inside the library reports to nobody.

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/login_entry.h"
#include "contracts/norvane.h"

namespace orvi::console {

struct LoginJob {
  int kind = 0;  // kServerKindIp / kServerKindIpx
  std::string server_name;
  common::LoginEntry login;  // as stored: unset strings hold '?' characters
};

// What a worker sends to the library for a stored credential: an unset one (a '?' anywhere) is
// sent as an empty string, never as the marker itself.
std::string CredentialToSend(const char* stored);

// Lives on the UI thread; workers emit its signals, which reach their receivers queued.
class LoginReporter : public QObject {
  Q_OBJECT
 signals:
  void loginStarted(int kind, QString server_name);
  void loginFinished(int kind, QString server_name, int result);
};

class LoginWorkerPool {
 public:
  // Signals of `reporter` are emitted from the workers; the pool never owns it.
  LoginWorkerPool(Norvane& net, LoginReporter* reporter);
  ~LoginWorkerPool();

  // Forgets the finished workers of the last search (their threads are joined).
  void Clear();
  void Start(LoginJob job);
  int Started() const { return static_cast<int>(workers_.size()); }
  bool AnyRunning() const;

  // Stops reporting, then waits up to `bound_ms` for running workers. Returns how many still run
  // (detached; they hold nothing of the window, but the library must outlive them).
  int Shutdown(int bound_ms);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable finished;
    LoginReporter* reporter = nullptr;  // null once detached
    int running = 0;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  static void Run(std::shared_ptr<Shared> shared, Norvane* net, LoginJob job,
                  std::shared_ptr<std::atomic<bool>> done);

  Norvane& net_;
  std::shared_ptr<Shared> shared_;
  std::vector<Worker> workers_;
};

}  // namespace orvi::console
