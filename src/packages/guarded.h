// A process-wide value that more than one thread reads and writes (the
// package path is written on the UI thread while a worker may read it; the
// server state is written by the download thread). Every access copies the
// value under a lock, so a reader never sees half a write.
#pragma once

#include <mutex>
#include <utility>

namespace velmora {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  operator T() const { return Get(); }
  Guarded& operator=(T value) {
    Set(std::move(value));
    return *this;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace velmora
