// Carries a call over to the thread of a Qt object and waits for it; runs it
// at once when the caller already is on that thread (so the UI thread never
// waits for itself).
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

namespace velmora {

inline bool OnThreadOf(const QObject* object) {
  return QThread::currentThread() == object->thread();
}

template <typename F>
auto RunOnThreadOf(QObject* object, F&& task) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  if (OnThreadOf(object)) return task();
  if constexpr (std::is_void_v<Result>) {
    QMetaObject::invokeMethod(
        object, [&task] { task(); }, Qt::BlockingQueuedConnection);
  } else {
    Result result{};
    QMetaObject::invokeMethod(
        object, [&task, &result] { result = task(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

}  // namespace velmora
