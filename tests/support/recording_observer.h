// A job observer that keeps every event, for tests that look at what a job
// told its caller.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/job_events.h"

namespace velmora::testing {

// One flat record for all kinds of event. Fields that a kind does not use keep their defaults, so
// look at the kind before reading the others.
struct RecordedEvent {
  enum Kind { kStage, kProgress, kEnded, kNotice } kind = kStage;
  Component component = Component::kNone;
  Stage stage = Stage::kStarted;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  ComponentEnd end;
  std::string text;  // of a notice, and of an end's failure
  NoticeKind notice = NoticeKind::kStatus;
};

// Each callback fills its event without the lock and takes it just to append. Readers work on
// copies, so a test may look at the events while a job still reports from another thread.
class RecordingObserver : public JobObserver {
 public:
  void OnStage(Component component, Stage stage) override {
    RecordedEvent e;
    e.kind = RecordedEvent::kStage;
    e.component = component;
    e.stage = stage;
    Add(std::move(e));
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    RecordedEvent e;
    e.kind = RecordedEvent::kProgress;
    e.done = done;
    e.total = total;
    Add(std::move(e));
  }
  void OnComponentEnded(Component component, const ComponentEnd& end) override {
    RecordedEvent e;
    e.kind = RecordedEvent::kEnded;
    e.component = component;
    e.end = end;
    // Copied out as well, so a failure can be read from the same field as a notice.
    e.text = std::string(end.failure);
    Add(std::move(e));
  }
  void OnNotice(TextId text, NoticeKind kind) override {
    RecordedEvent e;
    e.kind = RecordedEvent::kNotice;
    e.text = std::string(text);
    e.notice = kind;
    Add(std::move(e));
  }

  std::vector<RecordedEvent> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The ends of components, in order.
  std::vector<RecordedEvent> Ends() const { return OfKind(RecordedEvent::kEnded); }
  std::vector<std::string> Notices(NoticeKind kind) const {
    std::vector<std::string> texts;
    for (const auto& e : OfKind(RecordedEvent::kNotice)) {
      if (e.notice == kind) texts.push_back(e.text);
    }
    return texts;
  }
  int ProgressCount() const { return static_cast<int>(OfKind(RecordedEvent::kProgress).size()); }

 private:
  void Add(RecordedEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }
  // Reads through Events, which takes the lock itself. Locking here too would deadlock, as the
  // mutex is not recursive.
  std::vector<RecordedEvent> OfKind(RecordedEvent::Kind kind) const {
    std::vector<RecordedEvent> out;
    for (const auto& e : Events()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace velmora::testing
