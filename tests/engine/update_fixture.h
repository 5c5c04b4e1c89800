// A device of a model connected on drive 0 with old content, the dumps the
// scan would have taken of it, and a package of new components in the work
// folder: everything a full update starts from.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/window_fixture.h"

namespace velmora::testing {

class UpdateTest : public WindowTest {
 protected:
  // Attaches a device of the model with old content and makes it the identified one.
  void Connect(int model);
  // Copies the device's memories into the dump files, as the scan does.
  void TakeDumps();
  // Writes the package to the work folder and accepts it as the window would.
  std::string UsePackage(const std::vector<std::uint8_t>& bytes, const char* fw_field = "0100");
  // Components of the connected model with the given lengths, new content.
  PackageParts NewParts(std::uint32_t voice, std::uint32_t database, std::uint32_t signature,
                        std::uint32_t firmware = 0);
  // Runs the worker's body on this thread, the read-back option as given.
  void RunUpdate(bool verify = true);

  std::string Field(int id) { return port_.Control(id).text; }
  std::filesystem::path Staging() const { return work_->path() / "update"; }

  int model_ = 0;
  std::shared_ptr<FaultyDevice> device_;
  std::vector<std::uint8_t> old_firmware_;
  std::vector<std::uint8_t> old_data_;
};

// The memory a block-loop write leaves: the bytes from `at`, then `fill` to
// the end of the last 1024-byte block.
void Overlay(std::vector<std::uint8_t>& memory, std::size_t at,
             const std::vector<std::uint8_t>& bytes, std::uint8_t fill = 0xFF);
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t length);
// Eight signature bytes as the firmware carries them, for a model code.
void PutFirmwareSignature(std::vector<std::uint8_t>& firmware, int model, int code);

}  // namespace velmora::testing
