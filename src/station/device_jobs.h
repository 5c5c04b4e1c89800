// The running jobs of a station: one thread per device, each with its own
// session, stop token and report, owned here and joined before they are let
// go. The loop that starts them asks which have ended (Reap) and can stop
// them all; dropping the set stops and joins whatever still runs.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/device_session.h"
#include "device/job_events.h"

namespace velmora {

template <class Report>
struct DeviceJob {
  std::shared_ptr<DeviceSession> session;
  CancelToken cancel;
  std::atomic<bool> writing{false};  // blocks have begun to go to the device
  std::atomic<bool> done{false};
  Report report{};
};

template <class Report>
class DeviceJobs {
 public:
  using Job = DeviceJob<Report>;

  DeviceJobs() = default;
  DeviceJobs(const DeviceJobs&) = delete;
  DeviceJobs& operator=(const DeviceJobs&) = delete;
  // Whatever still runs is stopped (before its first write, untouched; once
  // writing, at the next block) and joined.
  ~DeviceJobs() {
    StopAll();
    running_.clear();
  }

  // Runs work(job) on a thread of its own over the session; the job's report
  // is whatever work leaves in it.
  void Start(std::shared_ptr<DeviceSession> session, std::function<void(Job&)> work) {
    auto entry = std::make_unique<Entry>();
    entry->job.session = std::move(session);
    Job* job = &entry->job;
    entry->thread = std::jthread([job, work = std::move(work)] {
      work(*job);
      job->done.store(true);
    });
    running_.push_back(std::move(entry));
  }

  // Joins every job that has ended and hands it to `ended`, in the order
  // they were started; they are then forgotten (their sessions let go).
  void Reap(const std::function<void(Job&)>& ended) {
    for (auto it = running_.begin(); it != running_.end();) {
      Entry& entry = **it;
      if (!entry.job.done.load()) {
        ++it;
        continue;
      }
      if (entry.thread.joinable()) entry.thread.join();
      ended(entry.job);
      it = running_.erase(it);
    }
  }

  // Waits for every job and hands each to `ended` in the order they were started.
  void WaitAll(const std::function<void(Job&)>& ended) {
    for (auto& entry : running_) entry->thread.join();
    Reap(ended);
  }

  std::size_t Running() const { return running_.size(); }
  // The drives whose jobs have begun writing.
  std::vector<int> Writing() const {
    std::vector<int> drives;
    for (const auto& entry : running_) {
      if (entry->job.writing.load()) drives.push_back(entry->job.session->Drive());
    }
    return drives;
  }
  void StopAll() {
    for (auto& entry : running_) entry->job.cancel.Cancel();
  }

 private:
  struct Entry {
    Job job;
    std::jthread thread;  // declared last: joined before the job it works on goes
  };
  std::list<std::unique_ptr<Entry>> running_;
};

}  // namespace velmora
