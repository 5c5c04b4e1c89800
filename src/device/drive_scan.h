// One pass of the device search over drives 0..25, and the rules the scan
// applies to what the device says of itself.
#pragma once

#include <string>

namespace velmora {

inline constexpr int kFirstDrive = 0;
inline constexpr int kLastDrive = 25;

// Probes drives 0..25 in order, skipping drives held in the slot table; the
// first that answers as the device ends the pass. Returns its number, or -1.
// The answer's model code and versions are in g_Device.
int ScanDrivesOnce();

// A model code outside 1..23 means a device of the old type, handled as model 4.
void ApplyOldHardwareRule();

// The model field's text: the model's name, or the old-type text.
std::string ModelFieldText();

}  // namespace velmora
