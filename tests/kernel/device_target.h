// The device that sits behind the kernel in the test guest: one virtual
// device, built from the same SPEC text as --simulate, answering every SCSI
// command that reaches it. Besides the device's own commands it answers the
// standard ones a disk driver sends when it attaches (TEST UNIT READY, READ
// CAPACITY, MODE SENSE, ...), so the kernel takes it for an ordinary disk.
//
// The guest's cases steer it through a control folder:
//   control  words the next case wants (see Reload)
//   stats    written on every reload: what the last case sent
//   mark     appears when a marked or hanging block is reached
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/simulate_spec.h"
#include "sim/virtual_device.h"

namespace velmora::kernel_test {

// Which way a command's data moves. The TCMU ring does not say, so the
// opcode decides.
enum class Flow { kNone, kIn, kOut };
Flow FlowOf(std::uint8_t opcode);

// The length of a command block by its opcode group, as the SCSI layer counts it.
int CommandLengthOf(std::uint8_t opcode);

using SenseData = std::array<std::uint8_t, 18>;  // fixed format

struct Answer {
  std::uint8_t status = 0;  // 0x00 GOOD, 0x02 CHECK CONDITION
  std::size_t length = 0;   // data-in bytes the device sends (at most what the host asked)
  SenseData sense{};
};

// What the transport does with a command instead of answering it plainly.
enum class Misbehaviour {
  kNone,
  kHang,          // never answered: no status (stage A), no data and no CSW (stage B)
  kStall,         // bulk-in stalled instead of the data, then a failed CSW (stage B)
  kShortResidue,  // all data sent, but the CSW claims half of it was not (stage B)
};

struct BlockAddress {
  std::uint8_t area = 0;
  std::uint32_t block = 0;
  bool operator==(const BlockAddress&) const = default;
};

class DeviceTarget {
 public:
  // `spec` is the --simulate text; `control_dir` the folder the cases use.
  static std::unique_ptr<DeviceTarget> Create(const std::string& spec,
                                              const std::string& control_dir, std::string* error);

  // Decides, before a command runs, whether the transport plays a fault on it.
  // A hang lasts until the next reload: a device that stopped answering does
  // not start again by itself.
  Misbehaviour Inspect(std::span<const std::uint8_t> cdb);
  // Runs one command; `data` is the host's buffer (data-out: what it sent).
  Answer Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
  // Fails a command the transport did not let through (a stalled endpoint),
  // leaving the sense for the REQUEST SENSE that follows.
  Answer Refuse(const SenseData& sense);

  // Writes the stats of the commands since the last reload, then reads the
  // control file afresh. Words, separated by blanks or commas:
  //   hang=AREA:ADDR          from the first command on that block on, nothing is answered
  //   hang-write=AREA:ADDR    the same from the first write to that block on
  //   mark=AREA:ADDR          the mark file appears when that block is first reached
  //   stall-read=AREA:ADDR    reads of that block stall the bulk-in endpoint
  //   short-residue=AREA:ADDR reads of that block claim a short transfer in the CSW
  //   fresh                   the device's memories as SPEC made them, undoing earlier writes
  //   package=FILE            the stats name the components of FILE the device holds exactly
  //                           (holds=), or why that cannot be judged (unjudged=)
  //   any fault key of --simulate (fail-read=..., bad-write=..., refuse-first-block)
  // An unknown word is reported in the stats as error=... and ignored.
  void Reload();
  // Counted by the USB function: bulk-only resets the host sent.
  void NoteReset();
  // Counted by the transports: the length of the command block that arrived.
  void NoteCommandLength(std::uint8_t opcode, int length);

  static bool IsDeviceCommand(std::span<const std::uint8_t> cdb);
  static std::optional<BlockAddress> BlockOf(std::span<const std::uint8_t> cdb);

 private:
  DeviceTarget(sim::SimulateSpec spec, std::string control_dir);
  Answer RunOnDevice(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
  Answer Fail(const SenseData& sense);
  void Touch(const std::string& name);
  void WriteStats();
  std::string HeldComponents(std::string* unjudged);

  struct Faults {
    std::vector<BlockAddress> hang, hang_write, mark, stall, short_residue;
    bool hanging = false;
  };
  struct Stats {
    long commands = 0, device_commands = 0, failed = 0, resets = 0, hung = 0;
    int min_length = 99, max_length = 0;  // of the device's read and write blocks
    std::chrono::steady_clock::time_point first{}, last{};
    std::string errors;
  };

  std::mutex mutex_;
  sim::SimulateSpec spec_;
  std::shared_ptr<sim::VirtualDevice> device_;
  std::string control_dir_;
  std::string package_;
  Faults faults_;
  Stats stats_;
  SenseData last_sense_{};
};

SenseData MakeSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);

}  // namespace velmora::kernel_test
