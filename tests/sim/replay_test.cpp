// The replaying device: recordings kept with the tests answer the program's
// own identification through CScsiDevice, and a command that is not the
// recorded one is refused and reported with what differs.
#include <gtest/gtest.h>
#include <zlib.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>

#include "device/device_session.h"
#include "device/drive_scan.h"
#include "device/identify_answer.h"
#include "device/job_events.h"
#include "device/recording_backend.h"
#include "device/recording_format.h"
#include "device/scsi_device.h"
#include "sim/replay_target.h"
#include "sim/simulate_spec.h"
#include "support/test_support.h"
#include "versions/read_installed_versions.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

const fs::path kRecordings = fs::path(VELMORA_SOURCE_DIR) / "tests" / "sim" / "recordings";

class ReplayTest : public testing::DeviceTest {
 protected:
  std::shared_ptr<sim::ReplayTarget> Replay(const fs::path& file, int drive = -1) {
    auto replay = sim::LoadReplayTarget(file.string(), drive);
    EXPECT_TRUE(replay) << replay.error();
    if (!replay) return nullptr;
    backend_->Attach(replay->drive, replay->target);
    return replay->target;
  }
};

TEST_F(ReplayTest, RecordedIdentificationsReplayThroughTheDevice) {
  struct Case {
    std::string file;
    int model;
    std::array<std::uint8_t, 4> fw;
    std::array<char, 8> db;
    bool read_versions;  // the recording holds the reads of identification
  };
  const std::vector<Case> cases{
      {"model1-info.vrec", 1, {0, 1, 0, 2}, {'1', '0', '2', '2', '0', '1', '1', '5'}, true},
      {"model8-scan.vrec", 8, {0, 3, 0, 1}, {'1', '0', '2', '3', '0', '3', '0', '1'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto replay = Replay(kRecordings / c.file);
    ASSERT_TRUE(replay);
    const auto found = DriveScanner(backend_, nullptr).ScanDrivesOnce();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->drive, 0);
    DeviceSession session(backend_, 0, Folder());
    session.identity = found->identity;
    EXPECT_EQ(session.identity.nModel, c.model);
    EXPECT_EQ(session.identity.acDbVersion, c.db);
    if (c.read_versions) {
      session.identity.abFwVersion = {9, 9, 9, 9};  // only the replayed memory can give it
      ReadInstalledVersions(session, NoObserver());
      EXPECT_TRUE(IncompleteDumpRanges(session).empty());  // the failed read was read again
    }
    EXPECT_EQ(session.identity.abFwVersion, c.fw);
    EXPECT_EQ(replay->Mismatch(), "");
    EXPECT_TRUE(replay->AllAnswered());
    backend_->Detach(0);
  }
}

// A short session recorded here: identify, a write, a read of what was
// written, and a read the device refuses.
class ReplayMismatchTest : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Attach(0, testing::ConfigFor(8))->FailRead(AREA_DATA, 0x2000);
    file_ = work_->path() / "short.vrec";
    const fs::path& file = file_;
    {
      auto recorder = std::make_shared<RecordingBackend>(backend_, file.string(), "test", nullptr);
      std::vector<std::uint8_t> buffer(kBlockSize);
      CScsiDevice scsi(recorder);
      ASSERT_EQ(scsi.Open(0), 1);
      ASSERT_EQ(scsi.Inquiry(buffer), 1);
      ASSERT_EQ(scsi.WriteBlock(Written(), AREA_DATA, 0x1000), 1);
      ASSERT_EQ(scsi.ReadBlock(buffer, AREA_DATA, 0x1000), 1);
      ASSERT_EQ(scsi.ReadBlock(buffer, AREA_DATA, 0x2000), 0);
      ASSERT_TRUE(recorder->Finish());
    }
    Restart();
  }

  // A fresh replay of the recording, and a fresh handle on it.
  void Restart() {
    if (scsi_) scsi_->Close();
    scsi_ = std::make_unique<CScsiDevice>(backend_);
    backend_->Detach(0);
    told_.clear();
    replay_ = Replay(file_);
    replay_->OnMismatch([this](const std::string& message) { told_.push_back(message); });
    ASSERT_EQ(scsi_->Open(0), 1);
  }

  static std::vector<std::uint8_t> Written() {
    std::vector<std::uint8_t> bytes(kBlockSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3);
    return bytes;
  }

  fs::path file_;
  std::shared_ptr<sim::ReplayTarget> replay_;
  std::vector<std::string> told_;
  std::unique_ptr<CScsiDevice> scsi_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlockSize);
};

TEST_F(ReplayMismatchTest, TheRecordedSessionGetsTheRecordedAnswers) {
  ASSERT_EQ(scsi_->Inquiry(buffer_), 1);
  EXPECT_TRUE(IdentifyAnswerHasSignature(buffer_));
  ASSERT_EQ(scsi_->WriteBlock(Written(), AREA_DATA, 0x1000), 1);
  buffer_.assign(kBlockSize, 0);
  ASSERT_EQ(scsi_->ReadBlock(buffer_, AREA_DATA, 0x1000), 1);
  EXPECT_EQ(buffer_, Written());
  EXPECT_EQ(scsi_->ReadBlock(buffer_, AREA_DATA, 0x2000), 0);  // failed as it did
  EXPECT_EQ(replay_->Mismatch(), "");
  EXPECT_TRUE(told_.empty());
}

TEST_F(ReplayMismatchTest, ARunThatStopsEarlyIsFine) {
  ASSERT_EQ(scsi_->Inquiry(buffer_), 1);
  scsi_->Close();
  EXPECT_EQ(replay_->Answered(), 1u);
  EXPECT_EQ(replay_->Mismatch(), "");
}

TEST_F(ReplayMismatchTest, AnotherCommandIsRefusedAndToldOnce) {
  auto written_with = [](std::size_t at, std::uint8_t value) {
    auto bytes = Written();
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    std::string name;
    std::function<int(CScsiDevice&, std::vector<std::uint8_t>&)> second;  // after identify
    std::string message;
  };
  const std::vector<Case> cases{
      {"another block",
       [](CScsiDevice& scsi, auto& buffer) {
         return scsi.WriteBlock(Written(), AREA_DATA, 0x1400);
       },
       "recording does not match at command 2: expected write data 0x00001000 sending data, got "
       "write data 0x00001400 sending data"},
      {"other data sent",
       [&](CScsiDevice& scsi, auto& buffer) {
         return scsi.WriteBlock(written_with(17, 0xEE), AREA_DATA, 0x1000);
       },
       "recording does not match at command 2: expected write data 0x00001000 with byte 17 = "
       "0x33, got write data 0x00001000 with byte 17 = 0xEE"},
      {"a read for the write",
       [](CScsiDevice& scsi, auto& buffer) { return scsi.ReadBlock(buffer, AREA_DATA, 0x1000); },
       "recording does not match at command 2: expected write data 0x00001000 sending data, got "
       "read data 0x00001000 receiving data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_EQ(scsi_->Inquiry(buffer_), 1);
    EXPECT_EQ(c.second(*scsi_, buffer_), 0);
    EXPECT_EQ(replay_->Mismatch(), c.message);
    // Whatever follows is refused too, and told no more.
    EXPECT_EQ(scsi_->WriteBlock(Written(), AREA_DATA, 0x1000), 0);
    EXPECT_EQ(told_, std::vector<std::string>{c.message});
  }
}

TEST_F(ReplayMismatchTest, ACommandPastTheEndIsAMismatch) {
  ASSERT_EQ(scsi_->Inquiry(buffer_), 1);
  ASSERT_EQ(scsi_->WriteBlock(Written(), AREA_DATA, 0x1000), 1);
  ASSERT_EQ(scsi_->ReadBlock(buffer_, AREA_DATA, 0x1000), 1);
  ASSERT_EQ(scsi_->ReadBlock(buffer_, AREA_DATA, 0x2000), 0);
  EXPECT_EQ(scsi_->Inquiry(buffer_), 0);
  EXPECT_EQ(replay_->Mismatch(),
            "recording does not match at command 5: expected the end of the recording (4 "
            "commands), got identify receiving data");
}

// A command block that differs only where the description does not look
// (a reserved byte) is shown in hex on both sides.
TEST_F(ReplayMismatchTest, ABlockDifferingInAReservedByteIsShownInHex) {
  ASSERT_EQ(scsi_->Inquiry(buffer_), 1);
  Cdb odd = BuildWriteCdb(AREA_DATA, 0x1000);
  odd[10] = 0x40;
  auto data = Written();
  EXPECT_FALSE(replay_->HandleCommand(odd, data, DataDirection::kOut));
  EXPECT_EQ(replay_->Mismatch(),
            "recording does not match at command 2: expected write data 0x00001000 sending data, "
            "got command [CA 01 00 00 00 04 00 00 01 00 40 00] sending data");
}

TEST(ReplaySpec, KeysAndDrives) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
    int drive;
  };
  const std::vector<Case> cases{
      {"replay=a.vrec", "", -1},
      {"replay=a.vrec,drive=4", "", 4},
      {"replay=", "replay takes a recording file", 0},
      {"replay=a.vrec,drive=26", "drive must be 0..25", 0},
      {"replay=a.vrec,fw=0100", "a replay takes no key but drive=N", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto spec = sim::ParseSimulateSpec(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(spec) << spec.error();
      EXPECT_EQ(spec->replay_file, "a.vrec");
      EXPECT_EQ(spec->drive, c.drive);
    } else {
      const std::string why = testing::FailureText(spec);
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
  }
}

// A recording of two drives: the device's drive unless another is named.
TEST_F(ReplayTest, TheDeviceDriveIsReplayedUnlessAnotherIsNamed) {
  auto plain = testing::ConfigFor(3);
  plain.signature = false;  // some other disk
  Attach(2, plain);
  Attach(5, testing::ConfigFor(8));
  const fs::path file = work_->path() / "two.vrec";
  {
    auto recorder = std::make_shared<RecordingBackend>(backend_, file.string(), "test", nullptr);
    const auto found = DriveScanner(recorder, nullptr).ScanDrivesOnce();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->drive, 5);
    ASSERT_TRUE(recorder->Finish());
  }
  struct Case {
    int asked;
    int chosen;      // -1: refused
    bool signature;  // the recorded identify answer is the device's
  };
  for (const Case c : {Case{-1, 5, true}, Case{2, 2, false}, Case{7, -1, false}}) {
    SCOPED_TRACE(c.asked);
    const auto loaded = sim::LoadReplayTarget(file.string(), c.asked);
    if (c.chosen < 0) {
      EXPECT_EQ(testing::FailureText(loaded), file.string() + " holds no command for drive 7");
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->drive, c.chosen);
    const auto& replay = loaded->target;
    // The drive's one command, its own answer, and no more.
    std::vector<std::uint8_t> answer(kBlockSize);
    EXPECT_EQ(replay->HandleCommand(BuildIdentifyCdb(), answer, DataDirection::kIn), true);
    EXPECT_EQ(IdentifyAnswerHasSignature(answer), c.signature);
    EXPECT_TRUE(replay->AllAnswered());
  }
}

// A recording as a hostile file is made: records of 64 KiB of zeros, which
// deflate shrinks a thousandfold, so that a file of megabytes decompresses
// to gigabytes. One chunk of them is compressed once and repeated (a full
// flush makes each chunk's compressed form the same); the file has no end
// record, which a replay does not need.
void WriteFloodedRecording(const fs::path& file, const std::vector<std::uint8_t>& identify_answer,
                           int chunks) {
  std::vector<std::uint8_t> head(kRecordingMagic.begin(), kRecordingMagic.end());
  head.insert(head.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // version 1, no name
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  auto compress = [&z](std::vector<std::uint8_t> in) {
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  auto record = [](const Cdb& cdb, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes{1, 0};  // a command, drive 0
    bytes.insert(bytes.end(), cdb.begin(), cdb.end());
    bytes.insert(bytes.end(), {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // from the device, good
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  };
  std::vector<std::uint8_t> start =
      compress(identify_answer.empty() ? std::vector<std::uint8_t>{}
                                       : record(BuildIdentifyCdb(), identify_answer));
  std::vector<std::uint8_t> chunk;
  for (int i = 0; i < 64; ++i) {
    const auto zeros = record(Cdb{}, std::vector<std::uint8_t>(kMaxRecordedData));
    chunk.insert(chunk.end(), zeros.begin(), zeros.end());
  }
  const auto packed = compress(chunk);
  ASSERT_EQ(compress(chunk), packed);
  deflateEnd(&z);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.write(reinterpret_cast<const char*>(start.data()),
            static_cast<std::streamsize>(start.size()));
  for (int i = 0; i < chunks; ++i) {
    out.write(reinterpret_cast<const char*>(packed.data()),
              static_cast<std::streamsize>(packed.size()));
  }
  ASSERT_TRUE(out.good());
}

// About 32 MB of file that decompresses to 32 GiB, more memory than a test
// machine has to spare: the replay reads it as the commands come, whether
// the device's answer opens it or the records of zeros are all there is.
TEST_F(ReplayTest, AFloodOfZeroFilledRecordsIsReadOnlyAsTheCommandsCome) {
  std::vector<std::uint8_t> device_answer(kBlockSize);
  {
    Attach(0, testing::ConfigFor(8));
    CScsiDevice scsi(backend_);
    ASSERT_EQ(scsi.Open(0), 1);
    ASSERT_EQ(scsi.Inquiry(device_answer), 1);
    scsi.Close();
    backend_->Detach(0);
  }
  const std::string zeros = "command [" + CdbHex(Cdb{}) + "] receiving data";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> identify_answer;  // empty: none
    std::string mismatch;
  };
  const std::vector<Case> cases{
      {"the device's answer first", device_answer,
       "recording does not match at command 2: expected " + zeros +
           ", got read firmware 0x08000000 receiving data"},
      {"nothing but zeros",
       {},
       "recording does not match at command 1: expected " + zeros +
           ", got identify receiving data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = work_->path() / "flood.vrec";
    WriteFloodedRecording(file, c.identify_answer, 8192);
    auto replay = Replay(file);
    ASSERT_TRUE(replay);
    CScsiDevice scsi(backend_);
    ASSERT_EQ(scsi.Open(0), 1);
    std::vector<std::uint8_t> buffer(kBlockSize);
    if (!c.identify_answer.empty()) {
      ASSERT_EQ(scsi.Inquiry(buffer), 1);
      EXPECT_EQ(buffer, device_answer);
      EXPECT_EQ(scsi.ReadBlock(buffer, AREA_FIRMWARE, 0x08000000), 0);
    } else {
      EXPECT_EQ(scsi.Inquiry(buffer), 0);
    }
    EXPECT_EQ(replay->Mismatch(), c.mismatch);
    scsi.Close();
    backend_->Detach(0);
    replay.reset();  // the file is open while the replay lives (Windows removes no open file)
    fs::remove(file);
  }
}

// A FIFO given as the recording: nobody writes into it, and neither the
// replay nor the summary waits for anyone to.
TEST_F(ReplayTest, AFifoIsRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFO in its file system";
#else
  const fs::path fifo = work_->path() / "session.vrec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refusal = "cannot open " + fifo.string() + ": not a regular file";
  EXPECT_EQ(testing::FailureText(sim::LoadReplayTarget(fifo.string(), -1)), refusal);

  const auto cli = testing::RunProgram(VELMORA_CLI_PATH, {"--work-dir", work_->str(), "--simulate",
                                                          "replay=" + fifo.string(), "scan"});
  EXPECT_EQ(cli.exit_code, 64);
  EXPECT_EQ(cli.err, "velmora-cli: --simulate: " + refusal + "\n");
  if (std::string(VELMORA_PKG_PATH).empty()) return;
  const auto info = testing::RunProgram(VELMORA_PKG_PATH, {"replay-info", fifo.string()});
  EXPECT_EQ(info.exit_code, 1);
  EXPECT_EQ(info.out, "");
  EXPECT_EQ(info.err, "velmora-pkg replay-info: " + refusal + "\n");
#endif
}

}  // namespace
}  // namespace velmora
