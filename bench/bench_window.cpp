// The time the update worker waits for the window's thread during a model-8
// update in the real (offscreen) window, and what a status update that
// changes nothing costs the worker.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/main_window.h"
#include "app/update_worker.h"
#include "bench_support.h"
#include "gui/main_window_view.h"
#include "gui/qt_window_port.h"

namespace velmora::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the window and adds up the time each call keeps its caller.
class TimingPort : public WindowPort {
 public:
  explicit TimingPort(WindowPort& inner) : inner_(inner) {}
  double waited_us() const { return waited_ns_.load() / 1000.0; }
  long calls() const { return calls_.load(); }

  template <typename F>
  auto Timed(F&& f) {
    const auto start = Clock::now();
    struct Add {
      TimingPort* self;
      Clock::time_point start;
      ~Add() {
        self->waited_ns_ +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        ++self->calls_;
      }
    } add{this, start};
    return f();
  }

  void SetText(int id, std::string_view t) override {
    Timed([&] { inner_.SetText(id, t); });
  }
  std::string GetText(int id) override {
    return Timed([&] { return inner_.GetText(id); });
  }
  void Enable(int id, bool e) override {
    Timed([&] { inner_.Enable(id, e); });
  }
  bool IsEnabled(int id) override {
    return Timed([&] { return inner_.IsEnabled(id); });
  }
  void Show(int id, bool v) override {
    Timed([&] { inner_.Show(id, v); });
  }
  bool IsVisible(int id) override {
    return Timed([&] { return inner_.IsVisible(id); });
  }
  void SetChecked(int id, bool c) override {
    Timed([&] { inner_.SetChecked(id, c); });
  }
  bool IsChecked(int id) override {
    return Timed([&] { return inner_.IsChecked(id); });
  }
  void ListClear(int id) override {
    Timed([&] { inner_.ListClear(id); });
  }
  void ListAdd(int id, std::string_view t, int d) override {
    Timed([&] { inner_.ListAdd(id, t, d); });
  }
  void ListSelect(int id, int i) override {
    Timed([&] { inner_.ListSelect(id, i); });
  }
  int ListSelectedData(int id) override {
    return Timed([&] { return inner_.ListSelectedData(id); });
  }
  void StatusSetPos(int e, int p) override {
    Timed([&] { inner_.StatusSetPos(e, p); });
  }
  void StatusSetText(int e, std::string_view t) override {
    Timed([&] { inner_.StatusSetText(e, t); });
  }
  void StatusSetShowText(int e, bool s) override {
    Timed([&] { inner_.StatusSetShowText(e, s); });
  }
  void StatusSetColor(int e, StatusColor w, std::uint32_t c) override {
    Timed([&] { inner_.StatusSetColor(e, w, c); });
  }
  // The closing message box would wait for a click: nobody clicks in a benchmark.
  void ShowMessage(std::string_view, std::string_view, MessageIcon) override {}
  bool AskOkCancel(std::string_view text, std::string_view caption) override {
    return inner_.AskOkCancel(text, caption);
  }
  std::optional<std::string> ChooseFile() override { return inner_.ChooseFile(); }
  std::optional<std::array<std::uint8_t, 45>> RunMenuDialog(const DeviceIdentity& identity,
                                                            const std::string& folder) override {
    return inner_.RunMenuDialog(identity, folder);
  }
  void PostToUi(std::function<void()> task) override { inner_.PostToUi(std::move(task)); }

 private:
  WindowPort& inner_;
  std::atomic<long long> waited_ns_{0};
  std::atomic<long> calls_{0};
};

// Runs work on a thread of its own while the UI thread serves the window,
// which sleeps until it has something to do, as it does in the program (no
// polling timer of the benchmark's own beside the worker).
template <typename F>
void RunBesideUi(F work) {
  QEventLoop loop;
  std::thread worker([&] {
    work();
    QMetaObject::invokeMethod(
        &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
}

// The window as the user sees it before starting a job: shown and painted.
void ShowSettled(QWidget& view) {
  view.show();
  QEventLoop settle;
  QTimer::singleShot(200, &settle, &QEventLoop::quit);
  settle.exec();
}

// The window's state when the user starts a full update of the prepared
// package, read-back on.
void ReadyForUpdate(Bench& bench, MainWindow& window) {
  bench.Hand(window);
  window.m_bVerify = 1;
  window.m_strFilePath = "package";
  // The block path, as the engine's figure measures it; the backup before
  // the first write is a one-off cost of its own (see the job benchmark).
  window.settings.backup_keep = 0;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora;
  using namespace velmora::bench;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Bench bench;
  const int runs = 5;
  std::printf("{\"runs\":[");
  for (int run = 0; run < runs; ++run) {
    MainWindowView view;
    QtWindowPort qt_port(view);
    TimingPort port(qt_port);
    MainWindow window(port);
    view.Bind(&window);
    ShowSettled(view);
    auto device = bench.PrepareModel8Update(0);
    ReadyForUpdate(bench, window);
    RunBesideUi([&] { UpdateWorker(window); });
    const double blocks = device->CountOf(0xCA);
    const double update_wait = port.waited_us();

    // The same position and text over and over: nothing changes on screen.
    TimingPort repeat(qt_port);
    RunBesideUi([&] {
      for (int i = 0; i < 10000; ++i) {
        repeat.StatusSetPos(0, 50);
        repeat.StatusSetText(0, "проверка..");
      }
    });

    // The same update with the link at 500 µs per command: how much of the
    // wall time the window leaves to the link, and, measured beside it in the
    // same run (in turn first and second), the same update without a window
    // as velmora-cli runs it. The machine's own noise moves both alike.
    double efficiency = 0, plain_efficiency = 0;
    // Of the wall time beyond the link's nominal 500 µs a command: what the
    // program took between commands, and what the virtual link overran (its
    // sleeps waking late: the machine's, not the program's).
    struct Split {
      double host_us = 0, overrun_us = 0;
    } window_split, plain_split;
    const auto split = [](const sim::VirtualDevice& device, double seconds) {
      const double commands = device.CommandCount();
      const double busy_us = std::chrono::duration<double, std::micro>(device.BusyTime()).count();
      return Split{(seconds * 1e6 - busy_us) / commands, busy_us / commands - 500.0};
    };
    const auto without_window = [&] {
      NullWindowPort null_port;
      MainWindow plain(null_port);
      auto plain_device = bench.PrepareModel8Update(500);
      ReadyForUpdate(bench, plain);
      const auto start = Clock::now();
      UpdateWorker(plain);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      plain_efficiency = static_cast<double>(plain_device->CommandCount()) * 500e-6 / seconds;
      plain_split = split(*plain_device, seconds);
    };
    if (run % 2) without_window();
    {
      MainWindowView slow_view;
      QtWindowPort slow_qt_port(slow_view);
      TimingPort slow_port(slow_qt_port);  // no message box at the end: nobody clicks here
      MainWindow slow(slow_port);
      slow_view.Bind(&slow);
      ShowSettled(slow_view);
      auto slow_device = bench.PrepareModel8Update(500);
      ReadyForUpdate(bench, slow);
      const auto start = Clock::now();
      RunBesideUi([&] { UpdateWorker(slow); });
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      efficiency = static_cast<double>(slow_device->CommandCount()) * 500e-6 / seconds;
      window_split = split(*slow_device, seconds);
    }
    if (run % 2 == 0) without_window();
    std::printf(
        "%s{\"blocks\":%.0f,\"wait_us_per_block\":%.3f,\"unchanged_update_us\":%.4f,"
        "\"link_efficiency_500\":%.4f,\"link_efficiency_500_no_window\":%.4f,"
        "\"host_us_per_command\":%.3f,\"host_us_per_command_no_window\":%.3f,"
        "\"link_overrun_us\":%.3f,\"link_overrun_us_no_window\":%.3f,\"repaints_posted\":%d}",
        run ? "," : "", blocks, update_wait / blocks, repeat.waited_us() / 20000.0, efficiency,
        plain_efficiency, window_split.host_us, plain_split.host_us, window_split.overrun_us,
        plain_split.overrun_us, view.StatusBar()->RepaintsPosted());
  }
  std::printf("]}\n");
  return 0;
}
