// "Parameters.ini" as a user may have edited it: any text, then a menu
// settings block mirrored into it. Reading is lenient and no value leaves its
// range:
// - the job's one reading, the single-key reading and the lenient number rule
//   agree;
// - the block a write sends holds each value's low byte, zeros after the 45
//   bytes, and the trailer where the model keeps one;
// - the dialog's lists select an entry of their own or none, and give back
//   the file's value either way.
// And the round trip is the identity: block → file → block gives every byte
// of the block back, through the job and through the dialog, while every
// other key of the file keeps its value. A write that is refused leaves the
// file as it was.
#include <strings.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "device/model_catalogue.h"
#include "menu/menu_block.h"
#include "menu/menu_dialog_model.h"
#include "menu/menu_layout.h"
#include "menu/settings_file.h"
#include "platform/simple_ini.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

using Values = std::array<int, kMenuSettingCount>;
using Block45 = std::array<std::uint8_t, kMenuSettingCount>;

// ---- Calls into the core (the only lines to change when its interfaces move).

// The work folder as the programs hand it on: ending in a separator.
const std::string& Folder() {
  static const TempFolder work;
  static const std::string folder = work.str() + "/";
  return folder;
}

std::string FilePath() { return SettingsFilePath(Folder()); }

// The values a job reads (one reading of the file) and the block it sends.
Values JobValues(MenuLocation location, MenuBlockBytes* block) {
  const SettingsFileSnapshot file = SettingsFileSnapshot::Load(Folder());
  Values values{};
  for (int b = 0; b < kMenuSettingCount; ++b) {
    const MenuSetting& s = MenuSettingAt(b);
    values[b] = file.ReadInt(kMenuSection, s.key, s.file_default);
  }
  *block = BuildMenuBlock(file, location);
  return values;
}

int SingleKey(int byte) {
  const MenuSetting& s = MenuSettingAt(byte);
  return ReadProfileInt(Folder(), kMenuSection, s.key, s.file_default);
}

// The block the menu settings button read, mirrored into the file.
bool Mirror(const Block45& bytes) {
  MenuBlockBytes block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return MirrorBlockToFile(block, Folder());
}

// The dialog filled from the file; OK's send block.
MenuDialogModel Dialog(int model, Block45* sent) {
  MenuDialogModel dialog(Folder());
  dialog.FillLists(model);
  *sent = dialog.BuildSendBlock();
  return dialog;
}

// ---- The checks.

// The lenient number rule, said once more: blanks, a sign, digits up to the
// first other character; beyond int the value saturates.
int LenientInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<unsigned>(text[i] - '0'),
                                        std::uint64_t{1} << 40);
  }
  if (negative) return magnitude >= std::uint64_t{1} << 31 ? INT_MIN : -static_cast<int>(magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using KeyValues = std::map<std::pair<std::string, std::string>, std::string>;

// Every key of the file but the block's own, with its value.
KeyValues OtherKeys(const std::string& text) {
  KeyValues out;
  CSimpleIniA ini;
  if (ini.LoadData(text.data(), text.size()) < 0) return out;
  CSimpleIniA::TNamesDepend sections;
  ini.GetAllSections(sections);
  for (const auto& section : sections) {
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(section.pItem, keys);
    const bool menu = strcasecmp(section.pItem, kMenuSection) == 0;
    for (const auto& key : keys) {
      if (menu && FindMenuSetting(key.pItem) >= 0) continue;
      out[{section.pItem, key.pItem}] = ini.GetValue(section.pItem, key.pItem, "");
    }
  }
  return out;
}

void ExpectBlock(const MenuBlockBytes& block, const Values& values, MenuLocation location) {
  for (int b = 0; b < kMenuSettingCount; ++b) {
    FUZZ_CHECK(block[b] == static_cast<std::uint8_t>(values[b]),
               "byte " + std::to_string(b) + " of the send block is not its value's low byte");
  }
  const bool trailer = MenuLocationDetails(location).trailer;
  for (std::size_t i = kMenuSettingCount; i < block.size(); ++i) {
    const bool in_trailer = trailer && i >= block.size() - 4;
    const std::uint8_t expected = in_trailer ? kMenuBlockTrailer[i - (block.size() - 4)] : 0;
    FUZZ_CHECK(block[i] == expected,
               "byte " + std::to_string(i) + " of the send block is " + std::to_string(block[i]));
  }
}

void ExpectDialog(const MenuDialogModel& dialog, const Values& values, int model) {
  for (int b = 0; b < kMenuSettingCount; ++b) {
    const MenuList& list = dialog.List(b);
    FUZZ_CHECK(list.selection >= -1 && list.selection < static_cast<int>(list.entries.size()),
               "list " + std::to_string(b) + " selects entry " + std::to_string(list.selection) +
                   " of " + std::to_string(list.entries.size()));
    FUZZ_CHECK(static_cast<int>(list.entries.size()) == MenuListSize(b, model),
               "list " + std::to_string(b) + " has another size than the layout says");
    FUZZ_CHECK(dialog.ValueOf(b) == values[b], "list " + std::to_string(b) + " turns the file's " +
                                                   std::to_string(values[b]) + " into " +
                                                   std::to_string(dialog.ValueOf(b)));
  }
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const MenuFileInput input = MenuFileInput::Decode(in);
  const MenuLocation location = MenuLocationFor(input.model);
  const std::string path = FilePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << input.file_text;

  FUZZ_CHECK(ParseProfileInt(input.file_text) == LenientInt(input.file_text),
             "the number rule reads \"" + Printable(input.file_text.substr(0, 40)) + "\" as " +
                 std::to_string(ParseProfileInt(input.file_text)));
  MenuBlockBytes block{};
  const Values values = JobValues(location, &block);
  const int probe = input.block[0] % kMenuSettingCount;
  FUZZ_CHECK(SingleKey(probe) == values[probe],
             "the single-key reading of byte " + std::to_string(probe) + " differs");
  ExpectBlock(block, values, location);
  Block45 sent{};
  ExpectDialog(Dialog(input.model, &sent), values, input.model);

  // Block → file → block.
  const KeyValues others = OtherKeys(input.file_text);
  if (!Mirror(input.block)) {
    FUZZ_CHECK(ReadFile(path) == input.file_text, "a refused write changed the file");
    return 0;
  }
  Values mirrored{};
  for (int b = 0; b < kMenuSettingCount; ++b)
    mirrored[b] = static_cast<std::int8_t>(input.block[b]);
  const Values read_back = JobValues(location, &block);
  FUZZ_CHECK(read_back == mirrored, "the file does not give the block's values back");
  ExpectBlock(block, mirrored, location);
  const MenuDialogModel dialog = Dialog(input.model, &sent);
  ExpectDialog(dialog, mirrored, input.model);
  FUZZ_CHECK(sent == input.block, "the dialog's OK does not send the block that was read");
  FUZZ_CHECK(OtherKeys(ReadFile(path)) == others, "the write changed other keys of the file");
  return 0;
}
