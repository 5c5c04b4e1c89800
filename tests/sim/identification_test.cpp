// Generated devices read back by the program's own identification: the
// versions it finds are the ones the content was made with.
#include <gtest/gtest.h>

#include "device/device_identity.h"
#include "device/job_events.h"
#include "device/scsi_device.h"
#include "packaging/component_versions.h"
#include "sim/generated_device.h"
#include "support/test_support.h"
#include "versions/known_images.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

class GeneratedDeviceIdentification : public testing::DeviceTest {};

TEST_F(GeneratedDeviceIdentification, FindsTheVersionsTheContentWasMadeWith) {
  struct Case {
    int model;
    packaging::VersionDigits fw;
    packaging::VersionDigits voice;
    std::uint8_t layout;  // expected data layout of models 3 and 4
  };
  const auto voices = KnownVoiceTable();
  const std::vector<Case> cases{
      {1, {0, 1, 0, 2}, {0, 0, 0, 6}, 0xFF},      {2, {0, 2, 0, 0}, voices[0].abVersion, 0xFF},
      {3, {0, 2, 1, 0}, voices[7].abVersion, 0},  // firmware by the table
      {3, {0, 1, 0, 0}, voices[9].abVersion, 0},  // database at 0x190000, inside the voice rows
      {4, {0, 2, 4, 2}, {0, 1, 0, 2}, 1},         // by its signature, below the threshold
      {4, {0, 2, 4, 3}, voices[15].abVersion, 2}, {8, {0, 3, 0, 1}, {0, 1, 0, 2}, 0xFF},
      {22, {0, 1, 0, 4}, {0, 0, 1, 2}, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    packaging::ComponentVersions versions;
    versions.fw = c.fw;
    versions.voice = c.voice;
    versions.db = {'1', '0', '2', '3', '0', '7', '2', '1'};
    versions.sig = {0, 0, 1, 3};
    backend_->Attach(0, sim::MakeGeneratedDevice(c.model, versions, 21));
    CScsiDevice probe(backend_);
    session_ = MakeSession(0);
    ASSERT_EQ(probe.Identify(0, session_->identity), 1);
    // The identify answer says otherwise, so only the content can give the versions.
    session_->identity.abFwVersion = {9, 9, 9, 9};
    session_->identity.acDbVersion = {'9', '9', '9', '9', '9', '9', '9', '9'};
    ReadInstalledVersions(*session_, NoObserver());
    EXPECT_EQ(session_->identity.abFwVersion, c.fw);
    EXPECT_EQ(session_->identity.nDataLayout, c.layout);
    if (c.model == 1) continue;
    EXPECT_EQ(session_->identity.abVoiceVersion, c.voice);
    if (c.model == 2) continue;
    EXPECT_EQ(session_->identity.acDbVersion, versions.db);
    if (c.model == 8) {
      EXPECT_EQ(session_->identity.abSigVersion, versions.sig);
    }
  }
}

// Model 2 has no version bytes of its own: every voice of the table that its
// 2 MiB can tell apart comes back as itself from a --simulate device; the two
// the table cannot tell apart, and versions it does not know, are refused.
TEST(SimulatedModel2, EveryVoiceOfTheTableIsRecognisedOrRefused) {
  for (const auto& row : KnownVoiceTable()) {
    const std::string voice = packaging::VersionDigitsText(row.abVersion);
    SCOPED_TRACE(voice);
    testing::TempDir work;
    const auto r = testing::RunProgram(
        VELMORA_CLI_PATH, {"--work-dir", work.str(), "--simulate", "2,voice=" + voice, "info"});
    if (voice == "0024" || voice == "0030") {
      EXPECT_EQ(r.exit_code, 64);
      EXPECT_NE(r.err.find("cannot tell voice"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Voice:     " + FormatVersion(row.abVersion) + "\n"), std::string::npos)
        << r.out;
  }
  const auto r = testing::RunProgram(VELMORA_CLI_PATH, {"--simulate", "2,voice=0201", "scan"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_NE(r.err.find("voice must be one of 0006, 0021"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velmora
