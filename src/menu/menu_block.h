// The 45-byte menu settings block of the device and its transfer: the read
// the menu settings button does, and the menu job's write with read-back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/job_events.h"
#include "device/model_catalogue.h"

namespace velmora {

class CScsiDevice;
class DeviceSession;
class SettingsFileSnapshot;

inline constexpr int kMenuByteCount = 45;
// Writes of one block before the job gives up on a device that never reads
// back what it was sent.
inline constexpr int kMenuWriteLimit = 16;

using MenuBlockBytes = std::array<std::uint8_t, 1024>;
using MenuSendBytes = std::array<std::uint8_t, kMenuByteCount>;

// Where a location keeps the block: memory area, byte address, and whether
// the block carries the trailer 0x19 0x54 0xAF 0x13 in its last four bytes.
struct MenuLocationInfo {
  std::uint8_t area;
  std::uint32_t address;
  bool trailer;
};
inline constexpr std::array<std::uint8_t, 4> kMenuBlockTrailer{0x19, 0x54, 0xAF, 0x13};

// The location of the block for a model code (codes without a catalogue
// entry use location A for reading and writing alike).
MenuLocation MenuLocationFor(int model);
MenuLocationInfo MenuLocationDetails(MenuLocation location);

// The button's read: the block of the session's device at its model's
// location. Nothing when the device could not be opened or the read failed.
[[nodiscard]] std::optional<MenuBlockBytes> ReadMenuBlock(DeviceSession& session);
// The 45 bytes of a block into "Parameters.ini" of the folder, each as a
// signed 8-bit number (0xFF becomes "-1"). False when the file could not be written.
[[nodiscard]] bool MirrorBlockToFile(const MenuBlockBytes& block, const std::string& folder);

// The block a write sends: the file's 45 values (low 8 bits), zeros up to the
// end, and the trailer where the location wants one.
MenuBlockBytes BuildMenuBlock(const SettingsFileSnapshot& file, MenuLocation location);

// The menu job's block from "Parameters.ini" of the folder. The device's
// settings are never replaced by defaults the user has not seen: a missing
// or unreadable file, or one without [Menu], gives no block but the reason
// (a text of res/). A file that lacks single keys gives them their defaults.
struct MenuFileBlock {
  TextId problem;  // empty when the block is good
  MenuBlockBytes block{};
};
MenuFileBlock PrepareMenuBlock(const std::string& folder, MenuLocation location);

// Writes the block with read-back; result code 0 (the device holds it), 1
// (still different after kMenuWriteLimit writes) or 2 (a read-back failed).
[[nodiscard]] int WriteMenuBlock(CScsiDevice& device, MenuLocation location,
                                 const MenuBlockBytes& block);

// The menu job over a session: Stage::kWriting of Component::kMenu, the write,
// and the component's end (its code and, on failure, the status text). A
// token stopped before the write ends it with kCodeStopped and nothing sent.
[[nodiscard]] ComponentEnd WriteMenuSettings(DeviceSession& session, const MenuBlockBytes& block,
                                             JobObserver& observer, const CancelToken& cancel);

}  // namespace velmora
