// The check a package passes before the first write: every component that
// this model's steps would take must lie whole inside the file and inside its
// own region of the device (the voice pack below the database, both below the
// menu settings and signature blocks where the model keeps those in data
// memory), and the firmware must be one for this model. A package that fails
// is refused and the device is left untouched; otherwise a model could be
// left with a new firmware and an old database at an address the new
// firmware no longer looks at, or with its menu settings overwritten.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora {

enum class PackageProblem {
  kNone,
  kUnreadable,    // the file cannot be opened
  kTruncated,     // a component's range runs past the end of the file
  kTooLarge,      // a component longer than 8 MiB or than the device's memory
  kWrongModel,    // the firmware's signature names another model, or the model has no layout
  kBadFwField,    // models 3 and 4: the name's firmware field is not four digits
  kBadSignature,  // model 8: a signature block that is not exactly 8 KiB
  kNoFirmware,    // a blank firmware, or one without this model's signature where it must carry one
};

PackageProblem CheckPackage(int model, const std::string& path,
                            const std::array<char, 4>& fw_field);

// The status display text that says why.
std::string_view PackageProblemText(PackageProblem problem);

}  // namespace velmora
