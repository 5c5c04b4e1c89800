/*
 * Sets up a full update on a virtual device and checks its outcome. Connect gives the device
 * patterned memories and keeps copies of them; TakeDumps, which needs the connected device, writes
 * those memories to the session's dump files. UsePackage stages the package that RunUpdate then
 * passes to the engine, and ExpectEndsAsReported compares the events of that run with its result.
 */
#include "engine/update_fixture.h"

#include <algorithm>
#include <tuple>

#include "device/device_identity.h"
#include "device/dump_integrity.h"
#include "engine/package_header.h"
#include "platform/program_settings.h"

namespace velmora::testing {

void UpdateTest::Connect(int model) {
  model_ = model;
  sim::VirtualDeviceConfig config;
  config.model = model;
  device_ = std::make_shared<FaultyDevice>(config);
  backend_->Attach(0, device_);
  // The seeds keep old and new content apart: for model 8 the firmware takes 108 and the data 208,
  // while NewParts uses 308 to 608.
  device_->Firmware() = Pattern(device_->Firmware().size(), 100 + model);
  // Its firmware carries its own signature, as every real device's does.
  auto image = Slice(device_->Firmware(), FirmwareImageStart(model),
                     device_->Firmware().size() - FirmwareImageStart(model));
  // Slice returned a copy, so the signed image has to be copied back into the device's firmware.
  SignFirmware(image, model);
  std::copy(image.begin(), image.end(), device_->Firmware().begin() + FirmwareImageStart(model));
  device_->Data() = Pattern(device_->Data().size(), 200 + model);
  // Taken only after signing, so that SameAsDevice cuts its parts from what the device really
  // holds.
  old_firmware_ = device_->Firmware();
  old_data_ = device_->Data();
  session_->identity.nModel = static_cast<std::int8_t>(model);
  session_->identity.abFwVersion = {0xFF, 0xFF, 0xFF, 0xFF};
}

void UpdateTest::TakeDumps() {
  session_->fw_dump_path = session_->PathOf("TempFwData.bin");
  session_->data_dump_path = session_->PathOf("TempImageData.bin");
  WriteFileBytes(session_->fw_dump_path, device_->Firmware());
  WriteFileBytes(session_->data_dump_path, device_->Data());
  // The dumps now match the device in full, so marks left by an earlier run on this session must
  // not outlive them.
  session_->Integrity().ClearAllDumpIntegrity();
}

std::string UpdateTest::UsePackage(const std::vector<std::uint8_t>& bytes, const char* fw_field) {
  // As the server download stages it: in a folder of the program's own.
  std::filesystem::create_directories(Staging());
  WriteFileBytes(Staging() / ".velmora-staging", {});
  const auto path = (Staging() / "package.bin").string();
  WriteFileBytes(path, bytes);
  package_ = {};
  package_.path = path;
  // Exactly four characters are read, so fw_field must hold at least four.
  package_.fw_field = {fw_field[0], fw_field[1], fw_field[2], fw_field[3]};
  package_.staging_folder = Staging().string();
  return path;
}

PackageParts UpdateTest::SameAsDevice() const {
  PackageParts parts;
  parts.firmware = Slice(old_firmware_, 0x3000, 0x3D000);
  parts.voice = Slice(old_data_, 0, 0x800);
  parts.database = Slice(old_data_, 0x410000, 0x800);
  parts.signature = Slice(old_data_, 0x7FE000, 0x2000);
  return parts;
}

PackageParts UpdateTest::NewParts(std::uint32_t voice, std::uint32_t database,
                                  std::uint32_t signature, std::uint32_t firmware) {
  const ModelInfo& info = ModelFor(model_);
  PackageParts parts;
  // A model's fixed length overrides the caller's; where there is none, the default of 0 would
  // make an empty firmware, so the caller must pass a length.
  const std::uint32_t fw_length = info.fw_fixed_length ? info.fw_fixed_length : firmware;
  parts.firmware = Pattern(fw_length, 300 + model_);
  SignFirmware(parts.firmware, model_);
  parts.voice = Pattern(voice, 400 + model_);
  parts.database = Pattern(database, 500 + model_);
  parts.signature = Pattern(signature, 600 + model_);
  return parts;
}

UpdateResult UpdateTest::RunUpdate(bool verify) {
  UpdateRequest request;
  request.package = package_;
  request.verify = verify;
  request.backup.keep = ProgramSettings{}.backup_keep;
  // Each run replaces the observer, so a reference obtained from Events() earlier is no longer
  // valid.
  events_ = std::make_unique<RecordingObserver>();
  const CancelToken cancel;
  return RunFullUpdate(*session_, request, *events_, cancel);
}

void UpdateTest::ExpectEndsAsReported(const UpdateResult& result) const {
  using End = std::tuple<Component, StepOutcome, int, std::string, bool>;
  std::vector<End> sent;
  for (const RecordedEvent& e : events_->Ends()) {
    sent.emplace_back(e.component, e.end.outcome, e.end.code, e.text, e.end.touched);
  }
  std::vector<End> reported;
  for (const ComponentReport& r : result.reports) {
    // Steps that did not run are left out, because they should have sent no end; an extra, missing
    // or reordered event therefore fails the comparison.
    if (r.ran) reported.emplace_back(r.component, r.outcome, r.code, std::string(r.failure), r.touched);
  }
  EXPECT_EQ(sent, reported);
}

std::vector<std::optional<StepOutcome>> Outcomes(const UpdateResult& result) {
  std::vector<std::optional<StepOutcome>> outcomes;
  for (const ComponentReport& r : result.reports) {
    outcomes.push_back(r.ran ? std::optional{r.outcome} : std::nullopt);
  }
  return outcomes;
}

void Overlay(std::vector<std::uint8_t>& memory, std::size_t at,
             const std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
  std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
  // Rounds the length up to whole blocks: 0x3CF00 bytes at 0x3000 take 244 blocks, so the end is
  // 0x40000 and the last 0x100 bytes get the fill. The memory must reach that far.
  const std::size_t end = at + (bytes.size() + 1023) / 1024 * 1024;
  std::fill(memory.begin() + at + bytes.size(), memory.begin() + end, fill);
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t length) {
  // Nothing is clamped: from + length must stay within the bytes.
  return {bytes.begin() + from, bytes.begin() + from + length};
}

void PutFirmwareSignature(std::vector<std::uint8_t>& firmware, int model, int code) {
  // The vector starts at kFirmwareCompareOffset, so the signature's offset is made relative to
  // that.
  const std::size_t at = FirmwareSignatureOffset(model) - kFirmwareCompareOffset;
  const std::uint8_t sig[8] = {0xA4, 0x5B, 0x6D, static_cast<std::uint8_t>(code), 0, 2, 0, 1};
  std::copy(std::begin(sig), std::end(sig), firmware.begin() + at);
}

}  // namespace velmora::testing
