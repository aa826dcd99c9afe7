/*
 * Runs one thread per login job; all workers share one Shared block holding the reporter pointer,
 * the running count and a condition variable, while each has its own done flag. Start counts a
 * worker before its thread exists, Run reports under the mutex and counts itself out, and Shutdown
 * nulls the reporter before waiting so late workers report nothing.
 */
#include "console/servers/login_worker.h"

#include <chrono>

#include "common/ip_server_list.h"
#include "common/unset_marker.h"
#include "console/views/item_kinds.h"

namespace orvi::console {

std::string CredentialToSend(const char* stored) {
  return std::string(common::ShownText(stored));
}

LoginWorkerPool::LoginWorkerPool(Norvane& net, LoginReporter* reporter)
    : net_(net), shared_(std::make_shared<Shared>()) {
  shared_->reporter = reporter;
}

LoginWorkerPool::~LoginWorkerPool() { Shutdown(0); }

void LoginWorkerPool::Clear() {
  for (Worker& w : workers_) {
    if (w.thread.joinable()) {
      if (w.done->load()) {
        w.thread.join();
      } else {
        w.thread.detach();  // a worker of an earlier search still in the library; it ends alone
      }
    }
  }
  workers_.clear();
}

void LoginWorkerPool::Start(LoginJob job) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    // Counted before the thread starts, so a Shutdown right after Start still waits for this
    // worker.
    std::lock_guard lock(shared_->mutex);
    ++shared_->running;
  }
  workers_.push_back({std::thread(&LoginWorkerPool::Run, shared_, &net_, std::move(job), done),
                      done});
}

bool LoginWorkerPool::AnyRunning() const {
  for (const Worker& w : workers_) {
    if (!w.done->load()) return true;
  }
  return false;
}

int LoginWorkerPool::Shutdown(int bound_ms) {
  std::unique_lock lock(shared_->mutex);
  shared_->reporter = nullptr;
  // With bound_ms 0, as the destructor passes, the predicate is checked once and nothing waits.
  shared_->finished.wait_for(lock, std::chrono::milliseconds(bound_ms),
                             [this] { return shared_->running == 0; });
  const int left = shared_->running;
  lock.unlock();
  for (Worker& w : workers_) {
    if (!w.thread.joinable()) continue;
    if (w.done->load()) {
      w.thread.join();
    } else {
      w.thread.detach();
    }
  }
  workers_.clear();
  return left;
}

void LoginWorkerPool::Run(std::shared_ptr<Shared> shared, Norvane* net, LoginJob job,
                          std::shared_ptr<std::atomic<bool>> done) {
  const QString name = QString::fromStdString(job.server_name);
  {
    std::lock_guard lock(shared->mutex);
    // Emitting under the mutex keeps Shutdown from clearing the reporter between the null check
    // and the emit.
    if (shared->reporter != nullptr) emit shared->reporter->loginStarted(job.kind, name);
  }
  const std::string login_name = CredentialToSend(job.login.login_name);
  const std::string password = CredentialToSend(job.login.password);
  int result = -1;
  if (job.kind == kServerKindIp) {
    uint32_t address = 0;
    // An IP server whose address lookup fails is sent address 0.
    if (common::LookupIpServerAddress(job.server_name.c_str(), &address) != 0) address = 0;
    result = net->LoginIpServer(address, job.server_name.c_str(), login_name.c_str(),
                                password.c_str());
  } else {
    result = net->LoginIpxServer(job.server_name.c_str(), login_name.c_str(), password.c_str());
  }
  std::lock_guard lock(shared->mutex);
  if (shared->reporter != nullptr) emit shared->reporter->loginFinished(job.kind, name, result);
  done->store(true);
  --shared->running;
  shared->finished.notify_all();
}

}  // namespace orvi::console
