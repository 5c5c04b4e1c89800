// The device's answer to the identify command, any bytes (and a command that
// may fail), through the real scan and CScsiDevice over a backend that
// answers with the input. Then:
// - a drive counts as the device exactly when the command completed and the
//   answer carries "Firmware Update" at byte 8;
// - the model code, firmware version and database characters are the
//   answer's bytes 24, 26..29 and 30..37, and nothing else is taken;
// - after the rule for devices of the old type the model is one of the
//   catalogue's codes, and "old type" is set exactly for codes outside it;
// - the texts shown for model and versions are valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "device/protocol.h"
#include "device/device_identity.h"
#include "device/drive_scan.h"
#include "device/model_catalogue.h"
#include "device/scsi_backend.h"
#include "support/fuzz_support.h"
#include "support/input_formats.h"

namespace velmora::fuzz {
namespace {

// A backend with one drive, 0, that answers identify with the input and
// every other command with a failure.
class AnswerBackend : public PassThroughBackend {
 public:
  explicit AnswerBackend(const IdentifyInput& input) : input_(input) {}
  PassThroughHandle Open(int drive) override { return drive == 0 ? 1 : kInvalidHandle; }
  bool Execute(PassThroughHandle, std::span<const std::uint8_t, kCdbLength> cdb,
               std::span<std::uint8_t> buffer, DataDirection direction, unsigned,
               DeviceErrorInfo*) override {
    if (cdb[0] != kOpIdentify || direction != DataDirection::kIn) return false;
    std::copy_n(input_.answer.begin(), std::min(input_.answer.size(), buffer.size()),
                buffer.begin());
    return input_.command_ok;
  }
  void Close(PassThroughHandle) override {}

 private:
  const IdentifyInput& input_;
};

// ---- Calls into the core (the only lines to change when its interfaces move).

// The scan over the backend; the identity it found, before and after the
// rule for devices of the old type.
int Scan(const IdentifyInput& input, DeviceIdentity* identity, int* raw_code) {
  DriveScanner scanner(std::make_shared<AnswerBackend>(input), nullptr);
  const auto found = scanner.ScanDrivesOnce();
  if (!found) return -1;
  *identity = found->identity;
  *raw_code = identity->nModel;
  ApplyOldHardwareRule(*identity);
  return found->drive;
}

std::string ModelText(const DeviceIdentity& identity) { return ModelFieldText(identity); }

// ---- The checks.

bool Same(const DeviceIdentity& a, const DeviceIdentity& b) {
  return a.nModel == b.nModel && a.nDataLayout == b.nDataLayout &&
         a.bOldHardware == b.bOldHardware && a.abFwVersion == b.abFwVersion &&
         a.abVoiceVersion == b.abVoiceVersion && a.acDbVersion == b.acDbVersion &&
         a.abSigVersion == b.abSigVersion;
}

// Codes without a model (7, 10 to 15, 23) show an empty model field; every
// version shows a text.
void ExpectText(const std::string& text, const char* what, bool may_be_empty = false) {
  FUZZ_CHECK(IsValidUtf8(text), std::string(what) + " is no valid UTF-8: " + Printable(text));
  FUZZ_CHECK(may_be_empty || !text.empty(), std::string(what) + " is empty");
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  using namespace velmora::fuzz;
  FuzzInput in(data, size);
  const IdentifyInput input = IdentifyInput::Decode(in);
  // What the drive's 1024-byte buffer holds after the command.
  std::string answer = input.answer;
  answer.resize(1024, '\0');

  DeviceIdentity identity;
  int raw_code = 0;
  const int drive = Scan(input, &identity, &raw_code);
  const bool signed_answer = std::memcmp(answer.data() + 8, "Firmware Update", 15) == 0;
  FUZZ_CHECK((drive == 0) == (input.command_ok && signed_answer),
             "drive " + std::to_string(drive) + " found for command_ok " +
                 std::to_string(input.command_ok) + ", signature " + std::to_string(signed_answer));
  if (drive < 0) return 0;

  const auto code = static_cast<std::int8_t>(answer[24]);
  FUZZ_CHECK(raw_code == code, "the model code is not byte 24 of the answer");
  FUZZ_CHECK(IsValidModelCode(identity.nModel), "model " + std::to_string(identity.nModel));
  FUZZ_CHECK(
      (identity.bOldHardware == 1) == !IsValidModelCode(code),
      "old type " + std::to_string(identity.bOldHardware) + " for code " + std::to_string(code));
  FUZZ_CHECK(identity.nModel == (IsValidModelCode(code) ? code : 4),
             "model " + std::to_string(identity.nModel) + " for code " + std::to_string(code));
  FUZZ_CHECK(std::equal(identity.abFwVersion.begin(), identity.abFwVersion.end(),
                        reinterpret_cast<const std::uint8_t*>(answer.data()) + 26),
             "the firmware version is not bytes 26..29");
  FUZZ_CHECK(
      std::equal(identity.acDbVersion.begin(), identity.acDbVersion.end(), answer.data() + 30),
      "the database version is not bytes 30..37");
  DeviceIdentity untouched;
  untouched.nModel = identity.nModel;
  untouched.bOldHardware = identity.bOldHardware;
  untouched.abFwVersion = identity.abFwVersion;
  untouched.acDbVersion = identity.acDbVersion;
  FUZZ_CHECK(Same(identity, untouched), "the answer changed more than model and versions");

  ExpectText(ModelText(identity), "the model field", /*may_be_empty=*/true);
  ExpectText(FormatVersion(identity.abFwVersion), "the firmware version");
  ExpectText(FormatDbVersion(identity.acDbVersion), "the database version");
  ExpectText(FormatVersion(identity.abVoiceVersion), "the voice version");
  ExpectText(FormatVersion(identity.abSigVersion), "the signature version");
  return 0;
}
