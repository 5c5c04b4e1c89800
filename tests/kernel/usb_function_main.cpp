// velmora-usb-function: the device as a USB mass-storage function (class
// 08/06/50: SCSI commands over bulk-only transport) on a FunctionFS mount.
// With dummy_hcd the guest's own usb-storage driver binds to it, so the
// updater reaches the virtual device down the path a real device takes:
// sg, the SCSI layer, usb-storage, USB.
//
//   velmora-usb-function FFS_DIR CONTROL_DIR SPEC
//
// SIGHUP: the next case's control words (see device_target.h); SIGTERM: stop.
#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/device_target.h"

namespace velmora::kernel_test {
namespace {

constexpr std::uint32_t kCbwSignature = 0x43425355;  // "USBC"
constexpr std::uint32_t kCswSignature = 0x53425355;  // "USBS"
constexpr int kCbwLength = 31;
constexpr std::uint8_t kBulkOnlyReset = 0xFF;
constexpr std::uint8_t kGetMaxLun = 0xFE;
constexpr std::uint8_t kCswPassed = 0, kCswFailed = 1;
constexpr std::size_t kMaxTransfer = 64 * 1024;

// FunctionFS descriptors: one interface, bulk-in then bulk-out (ep1, ep2),
// at full and high speed.
struct InterfaceDescriptors {
  usb_interface_descriptor interface;
  usb_endpoint_descriptor_no_audio in;
  usb_endpoint_descriptor_no_audio out;
} __attribute__((packed));

struct Descriptors {
  usb_functionfs_descs_head_v2 head;
  __le32 fs_count;
  __le32 hs_count;
  InterfaceDescriptors fs;
  InterfaceDescriptors hs;
} __attribute__((packed));

InterfaceDescriptors MassStorage(std::uint16_t max_packet) {
  InterfaceDescriptors d{};
  d.interface.bLength = sizeof d.interface;
  d.interface.bDescriptorType = USB_DT_INTERFACE;
  d.interface.bNumEndpoints = 2;
  d.interface.bInterfaceClass = USB_CLASS_MASS_STORAGE;
  d.interface.bInterfaceSubClass = 0x06;  // SCSI transparent command set
  d.interface.bInterfaceProtocol = 0x50;  // bulk-only
  d.interface.iInterface = 1;
  for (auto* ep : {&d.in, &d.out}) {
    ep->bLength = sizeof *ep;
    ep->bDescriptorType = USB_DT_ENDPOINT;
    ep->bmAttributes = USB_ENDPOINT_XFER_BULK;
    ep->wMaxPacketSize = htole16(max_packet);
  }
  d.in.bEndpointAddress = 1 | USB_DIR_IN;
  d.out.bEndpointAddress = 2 | USB_DIR_OUT;
  return d;
}

struct Strings {
  usb_functionfs_strings_head head;
  __le16 language;
  char text[sizeof "Velmora"];
} __attribute__((packed));

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Quiet(int) {}

class Function {
 public:
  Function(DeviceTarget& target, std::string ffs) : target_(target), ffs_(std::move(ffs)) {}

  bool Start() {
    ep0_ = open((ffs_ + "/ep0").c_str(), O_RDWR);
    if (ep0_ < 0) return Fail("ep0");
    Descriptors descriptors{};
    descriptors.head.magic = htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    descriptors.head.length = htole32(sizeof descriptors);
    descriptors.head.flags = htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    descriptors.fs_count = htole32(3);
    descriptors.hs_count = htole32(3);
    descriptors.fs = MassStorage(64);
    descriptors.hs = MassStorage(512);
    if (write(ep0_, &descriptors, sizeof descriptors) != sizeof descriptors) {
      return Fail("descriptors");
    }
    Strings strings{};
    strings.head.magic = htole32(FUNCTIONFS_STRINGS_MAGIC);
    strings.head.length = htole32(sizeof strings);
    strings.head.str_count = htole32(1);
    strings.head.lang_count = htole32(1);
    strings.language = htole16(0x0409);
    std::memcpy(strings.text, "Velmora", sizeof strings.text);
    if (write(ep0_, &strings, sizeof strings) != sizeof strings) return Fail("strings");
    in_ = open((ffs_ + "/ep1").c_str(), O_RDWR);
    out_ = open((ffs_ + "/ep2").c_str(), O_RDWR);
    if (in_ < 0 || out_ < 0) return Fail("ep1/ep2");
    return true;
  }

  // ep0: enumeration is the kernel's; the class requests and the state of
  // the endpoints are ours.
  void ControlLoop() {
    usb_functionfs_event events[4];
    for (;;) {
      const ssize_t n = read(ep0_, events, sizeof events);
      if (n < 0) {
        if (errno == EINTR) continue;
        std::perror("velmora-usb-function: ep0");
        return;
      }
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
        switch (events[i].type) {
          case FUNCTIONFS_SETUP:
            Setup(events[i].u.setup);
            break;
          case FUNCTIONFS_DISABLE:
          case FUNCTIONFS_UNBIND:
            Interrupt();
            break;
          default:
            break;
        }
      }
    }
  }

  // The bulk side: one command at a time, CBW, data, CSW.
  void BulkLoop() {
    std::vector<std::uint8_t> cbw(512);
    for (;;) {
      const ssize_t n = read(out_, cbw.data(), cbw.size());
      if (n < 0) {
        // A reset or a disconnect; the next read waits for the endpoint.
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::uint64_t epoch = Epoch();
      if (n != kCbwLength || Le32(cbw.data()) != kCbwSignature) {
        // Not a command block: stall both ways until the host resets us.
        HaltIn();
        HaltOut();
        WaitForEpochAfter(epoch);
        continue;
      }
      Command(cbw.data(), epoch);
    }
  }

 private:
  bool Fail(const char* what) {
    std::fprintf(stderr, "velmora-usb-function: %s: %s\n", what, std::strerror(errno));
    return false;
  }

  void Setup(const usb_ctrlrequest& setup) {
    const bool in = setup.bRequestType & USB_DIR_IN;
    const bool class_request = (setup.bRequestType & USB_TYPE_MASK) == USB_TYPE_CLASS;
    if (class_request && setup.bRequest == kBulkOnlyReset && !in) {
      // Acknowledge (the status stage), then drop whatever the bulk side was doing.
      if (read(ep0_, nullptr, 0) < 0) std::perror("velmora-usb-function: reset status");
      target_.NoteReset();
      Interrupt();
      return;
    }
    if (class_request && setup.bRequest == kGetMaxLun && in) {
      const std::uint8_t max_lun = 0;
      if (write(ep0_, &max_lun, 1) < 0) std::perror("velmora-usb-function: max lun");
      return;
    }
    // Anything else is stalled: I/O against the request's direction halts
    // ep0, and the call fails by design.
    [[maybe_unused]] const ssize_t halted = in ? read(ep0_, nullptr, 0) : write(ep0_, nullptr, 0);
  }

  // The bulk-in packet size at the speed the host connected with.
  unsigned InPacketSize() {
    usb_endpoint_descriptor descriptor{};
    if (ioctl(in_, FUNCTIONFS_ENDPOINT_DESC, &descriptor) < 0) return 64;
    return std::max(1u, static_cast<unsigned>(le16toh(descriptor.wMaxPacketSize) & 0x7FF));
  }

  std::uint64_t Epoch() {
    std::lock_guard lock(mutex_);
    return epoch_;
  }

  // A reset or a disconnect ends the command in progress.
  void Interrupt() {
    {
      std::lock_guard lock(mutex_);
      ++epoch_;
    }
    changed_.notify_all();
    if (bulk_thread_) pthread_kill(bulk_thread_, SIGUSR2);
  }

  void WaitForEpochAfter(std::uint64_t epoch) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return epoch_ != epoch; });
  }

  // I/O in the wrong direction is how FunctionFS halts an endpoint.
  void HaltIn() {
    std::uint8_t byte;
    if (read(in_, &byte, sizeof byte) < 0 && errno != EBADMSG) {
      std::perror("velmora-usb-function: halt bulk-in");
    }
  }
  void HaltOut() {
    std::uint8_t byte = 0;
    if (write(out_, &byte, sizeof byte) < 0 && errno != EBADMSG) {
      std::perror("velmora-usb-function: halt bulk-out");
    }
  }

  bool WriteAll(const std::uint8_t* data, std::size_t length, std::uint64_t epoch) {
    while (length > 0) {
      if (Epoch() != epoch) return false;
      const ssize_t n = write(in_, data, length);
      if (n < 0) {
        if (errno == EINTR && Epoch() == epoch) continue;
        return false;
      }
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool ReadAll(std::uint8_t* data, std::size_t length, std::uint64_t epoch) {
    while (length > 0) {
      if (Epoch() != epoch) return false;
      const ssize_t n = read(out_, data, length);
      if (n < 0) {
        if (errno == EINTR && Epoch() == epoch) continue;
        return false;
      }
      if (n == 0) return false;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void Command(const std::uint8_t* cbw, std::uint64_t epoch) {
    const std::uint32_t tag = Le32(cbw + 4);
    const std::uint32_t expected = Le32(cbw + 8);
    const bool to_host = cbw[12] & 0x80;
    const int cb_length = std::min(cbw[14] & 0x1F, 16);
    const std::span<const std::uint8_t> cdb(cbw + 15, cb_length);
    target_.NoteCommandLength(cdb[0], cb_length);

    data_.assign(std::min<std::size_t>(expected, kMaxTransfer), 0);
    if (!to_host && expected > 0 && !ReadAll(data_.data(), data_.size(), epoch)) return;

    const Misbehaviour fault = target_.Inspect(cdb);
    if (fault == Misbehaviour::kHang) {
      // Taken, never answered: no data, no CSW, until the host resets the
      // device or it is unplugged.
      WaitForEpochAfter(epoch);
      return;
    }
    std::uint32_t residue = expected;
    std::uint8_t status = kCswFailed;
    if (fault == Misbehaviour::kStall) {
      // The device cannot deliver: bulk-in stalls instead of the data, the
      // CSW says failed, and REQUEST SENSE will say why.
      target_.Refuse(MakeSense(0x03, 0x11, 0x00));
      HaltIn();
    } else {
      const Answer answer = target_.Execute(cdb, data_);
      if (answer.status != 0) {
        if (to_host && expected > 0) HaltIn();
      } else {
        status = kCswPassed;
        residue = 0;
        if (to_host) {
          if (answer.length > 0 && !WriteAll(data_.data(), answer.length, epoch)) return;
          residue = expected - static_cast<std::uint32_t>(answer.length);
          // Less data than asked for: a short packet ends the data stage by
          // itself; after a whole number of packets (or none) the endpoint is
          // halted so the host stops waiting for more.
          if (residue > 0 && answer.length % InPacketSize() == 0) HaltIn();
          // The lie: everything was sent, the CSW disowns half of it.
          if (fault == Misbehaviour::kShortResidue) residue = expected / 2;
        }
      }
    }
    std::uint8_t csw[13] = {};
    PutLe32(csw, kCswSignature);
    PutLe32(csw + 4, tag);
    PutLe32(csw + 8, residue);
    csw[12] = status;
    WriteAll(csw, sizeof csw, epoch);
  }

 public:
  pthread_t bulk_thread_{};

 private:
  DeviceTarget& target_;
  std::string ffs_;
  int ep0_ = -1, in_ = -1, out_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t epoch_ = 0;
  std::vector<std::uint8_t> data_;
};

int Run(const std::string& ffs, const std::string& control_dir, const std::string& spec) {
  std::string error;
  auto target = DeviceTarget::Create(spec, control_dir, &error);
  if (!target) {
    std::fprintf(stderr, "velmora-usb-function: %s\n", error.c_str());
    return 64;
  }
  // SIGUSR2 breaks the bulk thread out of a transfer the host abandoned.
  struct sigaction quiet {};
  quiet.sa_handler = Quiet;
  sigaction(SIGUSR2, &quiet, nullptr);
  sigset_t control;
  sigemptyset(&control);
  sigaddset(&control, SIGHUP);
  sigaddset(&control, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &control, nullptr);

  Function function(*target, ffs);
  if (!function.Start()) return 1;
  target->Reload();
  std::thread bulk([&] { function.BulkLoop(); });
  function.bulk_thread_ = bulk.native_handle();
  std::thread ep0([&] { function.ControlLoop(); });
  std::ofstream(control_dir + "/ready") << getpid() << "\n";
  for (;;) {
    int signal = 0;
    sigwait(&control, &signal);
    if (signal == SIGTERM) std::_Exit(0);
    target->Reload();
  }
}

}  // namespace
}  // namespace velmora::kernel_test

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velmora-usb-function FFS_DIR CONTROL_DIR SPEC\n");
    return 64;
  }
  return velmora::kernel_test::Run(argv[1], argv[2], argv[3]);
}
