// velmora-tcmu-target: the device behind the kernel's SCSI layer in the test
// guest. LIO's loopback fabric presents a LUN whose backstore is this
// program (target_core_user): every command the kernel sends to /dev/sgN
// arrives in the ring of /dev/uioN and is answered by the virtual device.
//
//   velmora-tcmu-target UIO_INDEX CONTROL_DIR SPEC
//
// SIGHUP: the next case's control words (see device_target.h); SIGTERM: stop.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/device_target.h"
#include "kernel/tcmu_ring.h"

namespace velmora::kernel_test {
namespace {

class RingServer {
 public:
  RingServer(tcmu_ring* ring, DeviceTarget& target) : ring_(ring), target_(target) {}

  // Answers every command waiting in the ring; one notice to the kernel per batch.
  void Serve() {
    tcmu_request request;
    tcmu_abort_notice notice;
    bool answered = false;
    for (;;) {
      const int taken = tcmu_ring_take(ring_, &request, &notice);
      if (taken == TCMU_RING_EMPTY) break;
      if (taken == TCMU_RING_ABORT) {
        answered |= DropAborted(notice);
        continue;
      }
      const std::span<const std::uint8_t> cdb(request.cdb, request.cdb_length);
      target_.NoteCommandLength(request.cdb[0], request.cdb_length);
      // Answers go back in ring order, so once one command is held every
      // later one waits behind it, as on a device that stopped working.
      if (!held_.empty() || target_.Inspect(cdb) == Misbehaviour::kHang) {
        held_.push_back(request);
        continue;
      }
      Answer(request, cdb);
      answered = true;
    }
    if (answered) tcmu_ring_notify(ring_);
  }

  // After a reload that ended the hang: the held commands have long been
  // given up by the kernel, which ignores what they get now; they are only
  // cleared out of the ring, never run.
  void ReleaseHeld() {
    if (held_.empty()) return;
    while (!held_.empty()) DropOldestHeld();
    tcmu_ring_notify(ring_);
  }

 private:
  // The host's SCSI layer timed a held command out and aborted it. A hung
  // device keeps not answering, but the abort itself completes: the command
  // leaves the ring without ever being run. (Without this the abort would
  // wait for the backstore's own time-out, a second or two per command.)
  bool DropAborted(const tcmu_abort_notice& notice) {
    bool dropped = false;
    // Answers go back in ring order: only from the oldest held command on.
    while (!held_.empty() && std::find(notice.cmd_ids, notice.cmd_ids + notice.count,
                                       held_.front().cmd_id) != notice.cmd_ids + notice.count) {
      DropOldestHeld();
      dropped = true;
    }
    return dropped;
  }

  void DropOldestHeld() {
    const SenseData aborted = MakeSense(0x0B, 0x00, 0x00);
    tcmu_ring_answer(ring_, &held_.front(), 0x02, aborted.data(), aborted.size(), -1);
    held_.pop_front();
  }

  void Answer(const tcmu_request& request, std::span<const std::uint8_t> cdb) {
    buffer_.assign(request.data_length, 0);
    const Flow flow = FlowOf(request.cdb[0]);
    if (flow == Flow::kOut) tcmu_request_gather(&request, buffer_.data(), buffer_.size());
    const auto answer = target_.Execute(cdb, buffer_);
    if (answer.status != 0) {
      tcmu_ring_answer(ring_, &request, answer.status, answer.sense.data(), answer.sense.size(),
                       -1);
      return;
    }
    long read_length = -1;
    if (flow == Flow::kIn) {
      tcmu_request_scatter(&request, buffer_.data(), answer.length);
      // Less than the host asked for becomes the command's residue.
      read_length = static_cast<long>(answer.length);
    }
    tcmu_ring_answer(ring_, &request, 0x00, nullptr, 0, read_length);
  }

  tcmu_ring* ring_;
  DeviceTarget& target_;
  std::deque<tcmu_request> held_;
  std::vector<std::uint8_t> buffer_;
};

int Run(int uio_index, const std::string& control_dir, const std::string& spec) {
  std::string error;
  auto target = DeviceTarget::Create(spec, control_dir, &error);
  if (!target) {
    std::fprintf(stderr, "velmora-tcmu-target: %s\n", error.c_str());
    return 64;
  }
  tcmu_ring* ring = tcmu_ring_open(uio_index);
  if (!ring) {
    std::perror("velmora-tcmu-target: /dev/uio");
    return 1;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  RingServer server(ring, *target);
  target->Reload();
  server.Serve();  // whatever is already waiting
  std::ofstream(control_dir + "/ready") << getpid() << "\n";

  pollfd fds[2] = {{tcmu_ring_fd(ring), POLLIN, 0}, {signal_fd, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signal_fd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM) break;
        target->Reload();
        server.ReleaseHeld();
      }
    }
    if (fds[0].revents & POLLIN) tcmu_ring_acknowledge(ring);
    server.Serve();
  }
  tcmu_ring_close(ring);
  return 0;
}

}  // namespace
}  // namespace velmora::kernel_test

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velmora-tcmu-target UIO_INDEX CONTROL_DIR SPEC\n");
    return 64;
  }
  return velmora::kernel_test::Run(std::atoi(argv[1]), argv[2], argv[3]);
}
