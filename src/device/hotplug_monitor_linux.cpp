/*
 * Waits for udev events of SCSI generic nodes and calls the wake callback from a thread of its
 * own. Start prepares the udev context, a filtered monitor and an eventfd, and returns null when
 * one of them cannot be had. The UdevMonitor then owns all three, and its thread sleeps on the
 * monitor and the eventfd together until the destructor signals the latter. Without
 * VELMORA_HAVE_UDEV, Start returns null.
 */
#include "device/hotplug_monitor.h"

#if VELMORA_HAVE_UDEV

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace velmora {
namespace {

struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};

// The kernel's uevents as udev has processed them (the "udev" netlink
// group): by then the node exists with the rights the rule gives it.
class UdevMonitor : public HotplugMonitor {
 public:
  UdevMonitor(std::unique_ptr<udev, UdevDeleter> context,
              std::unique_ptr<udev_monitor, UdevDeleter> monitor, int stop_fd,
              std::function<void()> wake)
      : context_(std::move(context)), monitor_(std::move(monitor)), stop_fd_(stop_fd),
        wake_(std::move(wake)) {
    // Started in the body, when the other members are set: Watch uses them at once.
    thread_ = std::thread([this] { Watch(); });
  }

  ~UdevMonitor() override {
    const std::uint64_t one = 1;
    // Makes stop_fd readable, which ends the poll that has no timeout. An eventfd takes an
    // eight-byte integer.
    [[maybe_unused]] const auto written = ::write(stop_fd_, &one, sizeof one);
    // Joined before the close because Watch still polls stop_fd. A wake call under way finishes
    // first, so wake must not destroy this object: the thread would join itself.
    thread_.join();
    ::close(stop_fd_);
  }

 private:
  void Watch() {
    pollfd fds[2] = {{udev_monitor_get_fd(monitor_.get()), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      // Looked at before the monitor, so a stop wins over device events still waiting.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      // Receiving takes the event off the socket; left there, it would make poll return again at
      // once.
      std::unique_ptr<udev_device, UdevDeleter> device(udev_monitor_receive_device(monitor_.get()));
      if (device) wake_();
    }
  }

  // Members go in reverse order, so the monitor is released before its context.
  std::unique_ptr<udev, UdevDeleter> context_;
  std::unique_ptr<udev_monitor, UdevDeleter> monitor_;
  int stop_fd_;
  std::function<void()> wake_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<HotplugMonitor> HotplugMonitor::Start(std::function<void()> wake) {
  std::unique_ptr<udev, UdevDeleter> context(udev_new());
  if (!context) return nullptr;
  std::unique_ptr<udev_monitor, UdevDeleter> monitor(
      udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor) return nullptr;
  if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "scsi_generic", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return nullptr;
  }
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) return nullptr;
  return std::make_unique<UdevMonitor>(std::move(context), std::move(monitor), stop_fd,
                                       std::move(wake));
}

}  // namespace velmora

#else

namespace velmora {

// Built without libudev: the one-second scan is the only way devices are found.
std::unique_ptr<HotplugMonitor> HotplugMonitor::Start(std::function<void()>) { return nullptr; }

}  // namespace velmora

#endif
