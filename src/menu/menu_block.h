// The 45-byte menu settings block of the device and its transfer.
#pragma once

#include <array>
#include <cstdint>

#include "device/model_catalogue.h"
#include "engine/update_worker.h"

namespace velmora {

struct MainWindow;
class CScsiDevice;
class SettingsFileSnapshot;

inline constexpr int kMenuByteCount = 45;
// Writes of one block before the job gives up on a device that never reads
// back what it was sent.
inline constexpr int kMenuWriteLimit = 16;

using MenuBlockBytes = std::array<std::uint8_t, 1024>;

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

// The receive block (what the menu settings button last read from the device)
// and the send block (what was last built for a write). Copies, so that the
// UI thread and a worker never share the bytes.
MenuBlockBytes MenuReceiveBlock();
MenuBlockBytes MenuSendBlock();
void SetMenuSendBytes(const std::array<std::uint8_t, kMenuByteCount>& bytes);
// What a read brought, set directly (a recorded device answer, tests).
void SetMenuReceiveBlock(const MenuBlockBytes& block);
void ResetMenuBlocks();  // both back to zeros (tests, a new run of a command)

// The button's read: the block of the device of g_nDeviceDrive at the model's
// location into the receive block. False when the device could not be opened
// or the read failed; the receive block then keeps what it held.
bool ReadMenuBlock();
// The 45 bytes of the receive block into "Parameters.ini", each as a signed
// 8-bit number (0xFF becomes "-1"). False when the file could not be written.
bool MirrorReceiveBlockToFile();

void OnMenuSettings(MainWindow& window);  // button 1020
// The worker's menu job: picks the location and runs RunJob.
JobResult RunMenuJob(MainWindow& window);
// The block a write sends: the file's 45 values (low 8 bits), zeros up to the
// end, and the trailer where the location wants one.
MenuBlockBytes BuildMenuBlock(const SettingsFileSnapshot& file, MenuLocation location);
void SetMenuSendBlock(const MenuBlockBytes& block);
// Writes the send block to the device with read-back; result code 0 (the
// device holds it), 1 (still different after kMenuWriteLimit writes) or 2 (a
// read-back failed).
int WriteSendBlock(CScsiDevice& device, MenuLocation location);
// The settings file's values as the send block, then WriteSendBlock.
int WriteMenuBlock(CScsiDevice& device, MenuLocation location);

}  // namespace velmora
