// The 45-byte menu settings block of the device and its transfer.
#pragma once

#include <cstdint>

#include "device/model_catalogue.h"

namespace velmora {

struct MainWindow;
class CScsiDevice;

inline constexpr int kMenuByteCount = 45;

// The location of the block for a model code (codes without a catalogue
// entry use location A for reading and writing alike).
MenuLocation MenuLocationFor(int model);

void OnMenuSettings(MainWindow& window);  // button 1020
// The worker's menu job: picks the location and runs RunJob.
void RunMenuJob(MainWindow& window);
// Writes the settings file's values to the device with read-back; result code 0, 1 or 2.
int WriteMenuBlock(CScsiDevice& device, MenuLocation location);

}  // namespace velmora
