// A device of a model connected on drive 0 with old content, the dumps the
// scan would have taken of it, and a package of new components in the work
// folder: everything a full update starts from. The engine's tests run the
// update on it directly; the window's tests (tests/app) put a window over it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/full_update.h"
#include "packages/package_choice.h"
#include "support/recording_observer.h"

namespace velmora::testing {

class UpdateTest : public DeviceTest {
 protected:
  // Attaches a device of the model with old content and identifies the
  // session's device as that model.
  void Connect(int model);
  // Copies the device's memories into the dump files, as the scan does.
  void TakeDumps();
  // Writes the package into a staging folder of the program's own (as the
  // server download leaves it) and makes it the package the update takes.
  std::string UsePackage(const std::vector<std::uint8_t>& bytes, const char* fw_field = "0100");
  // Components of the connected model with the given lengths, new content.
  PackageParts NewParts(std::uint32_t voice, std::uint32_t database, std::uint32_t signature,
                        std::uint32_t firmware = 0);
  // A model 8 package holding what the device holds: a test changes the
  // component(s) it wants to differ.
  PackageParts SameAsDevice() const;
  // Runs the full update of the package on the session, the read-back option
  // as given and the backup the programs take by default; its events go to a
  // fresh Events().
  UpdateResult RunUpdate(bool verify = true);
  const RecordingObserver& Events() const { return *events_; }
  // The components' ends the last run sent are, in order, those of the
  // result's reports of steps that ran: outcome, code, failure text, touched.
  void ExpectEndsAsReported(const UpdateResult& result) const;

  std::filesystem::path Staging() const { return work_->path() / "update"; }

  int model_ = 0;
  std::shared_ptr<FaultyDevice> device_;
  std::vector<std::uint8_t> old_firmware_;
  std::vector<std::uint8_t> old_data_;
  PackageChoice package_;

 private:
  std::unique_ptr<RecordingObserver> events_ = std::make_unique<RecordingObserver>();
};

// Each component's outcome, in the job's order; nullopt for a step that did not run.
std::vector<std::optional<StepOutcome>> Outcomes(const UpdateResult& result);

// The memory a block-loop write leaves: the bytes from `at`, then `fill` to
// the end of the last 1024-byte block.
void Overlay(std::vector<std::uint8_t>& memory, std::size_t at,
             const std::vector<std::uint8_t>& bytes, std::uint8_t fill = 0xFF);
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t length);
// Eight signature bytes as the firmware carries them, for a model code.
void PutFirmwareSignature(std::vector<std::uint8_t>& firmware, int model, int code);

}  // namespace velmora::testing
