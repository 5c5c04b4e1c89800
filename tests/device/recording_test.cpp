// The recorder between CScsiDevice and the virtual device: what it writes,
// how a file cut short or damaged reads back, and that a recording which
// cannot be written never costs the job a command.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "device/recording_backend.h"
#include "device/recording_format.h"
#include "device/scsi_device.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class RecordingTest : public testing::DeviceTest {
 protected:
  // Puts a recorder around the virtual backend; its problems are collected.
  std::shared_ptr<RecordingBackend> Record(const fs::path& file) {
    auto recorder = std::make_shared<RecordingBackend>(
        backend_, file.string(), "recording test",
        [this](const std::string& problem) { problems_.push_back(problem); });
    return recorder;
  }

  std::vector<std::string> problems_;
};

std::vector<std::uint8_t> Pattern(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(kBlockSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

TEST_F(RecordingTest, WritesEveryCommandWithWhatWentEachWay) {
  auto device = Attach(3, testing::ConfigFor(8));
  device->FailRead(AREA_DATA, 0x2000, 1);
  const fs::path file = work_->path() / "session.vrec";
  auto recorder = Record(file);

  CScsiDevice scsi(recorder);
  ASSERT_EQ(scsi.Open(3), 1);
  std::vector<std::uint8_t> buffer(kBlockSize);
  ASSERT_EQ(scsi.Inquiry(buffer), 1);
  const auto identify_answer = buffer;
  const auto sent = Pattern(5);
  ASSERT_EQ(scsi.WriteBlock(sent, AREA_DATA, 0x1000), 1);
  ASSERT_EQ(scsi.ReadBlock(buffer, AREA_DATA, 0x1000), 1);
  EXPECT_EQ(scsi.ReadBlock(buffer, AREA_DATA, 0x2000), 0);  // the fault
  scsi.Close();
  ASSERT_TRUE(recorder->Finish());
  EXPECT_TRUE(problems_.empty());

  const auto loaded = LoadRecording(file.string());
  ASSERT_TRUE(loaded) << loaded.error();
  const Recording& recording = *loaded;
  EXPECT_TRUE(recording.complete);
  EXPECT_EQ(recording.header.program, "recording test");
  ASSERT_EQ(recording.commands.size(), 4u);
  struct Expected {
    Cdb cdb;
    DataDirection direction;
    bool ok;
    std::vector<std::uint8_t> data;
  };
  const std::vector<Expected> expected{
      {BuildIdentifyCdb(), DataDirection::kIn, true, identify_answer},
      {BuildWriteCdb(AREA_DATA, 0x1000), DataDirection::kOut, true, sent},
      {BuildReadCdb(AREA_DATA, 0x1000), DataDirection::kIn, true, sent},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& got = recording.commands[i];
    EXPECT_EQ(got.drive, 3);
    EXPECT_EQ(got.cdb, expected[i].cdb);
    EXPECT_EQ(got.direction, expected[i].direction);
    EXPECT_EQ(got.ok, expected[i].ok);
    EXPECT_EQ(got.data, expected[i].data);
  }
  const auto& failed = recording.commands[3];
  EXPECT_EQ(failed.cdb, BuildReadCdb(AREA_DATA, 0x2000));
  EXPECT_FALSE(failed.ok);
  // Times run forward and each command fits before the next.
  for (std::size_t i = 1; i < recording.commands.size(); ++i) {
    const auto& before = recording.commands[i - 1];
    EXPECT_GE(recording.commands[i].start_us, before.start_us + before.duration_us);
  }
}

TEST_F(RecordingTest, CommandTimesAreTheDevicesOwn) {
  auto device = Attach(0, testing::ConfigFor(1));
  device->SetLatency(std::chrono::microseconds(20000));
  const fs::path file = work_->path() / "slow.vrec";
  auto recorder = Record(file);
  CScsiDevice scsi(recorder);
  ASSERT_EQ(scsi.Open(0), 1);
  std::vector<std::uint8_t> buffer(kBlockSize);
  ASSERT_EQ(scsi.Inquiry(buffer), 1);
  scsi.Close();
  ASSERT_TRUE(recorder->Finish());
  const auto recording = LoadRecording(file.string());
  ASSERT_TRUE(recording) << recording.error();
  ASSERT_EQ(recording->commands.size(), 1u);
  EXPECT_GE(recording->commands[0].duration_us, 20000u);
}

// A program killed in the middle of a job leaves what it recorded up to a
// moment before: the commands reach the file while the job goes on, even when
// too few come to fill a batch of the writer's.
TEST_F(RecordingTest, ARunningRecordingReachesItsFileWithoutBeingFinished) {
  Attach(0, testing::ConfigFor(8));
  const fs::path file = work_->path() / "live.vrec";
  auto recorder = Record(file);
  CScsiDevice scsi(recorder);
  ASSERT_EQ(scsi.Open(0), 1);
  std::vector<std::uint8_t> buffer(kBlockSize);
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(scsi.ReadBlock(buffer, AREA_DATA, i * kBlockSize), 1);
  }
  const fs::path copy = work_->path() / "as-killed.vrec";
  Recording recording;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    testing::WriteFileBytes(copy, testing::ReadFileBytes(file));
    // A copy that does not load counts as holding nothing yet.
    recording = LoadRecording(copy.string()).value_or(Recording{});
  } while (recording.commands.size() < 3 && std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(recording.commands.size(), 3u);
  EXPECT_FALSE(recording.complete);
  scsi.Close();
  EXPECT_TRUE(recorder->Finish());
}

// The file as a killed program leaves it: what was flushed reads back, and
// the reader says the end is missing; any shorter cut reads as far as it goes.
TEST_F(RecordingTest, AFileCutShortReadsUpToWhereItStops) {
  const fs::path file = work_->path() / "cut.vrec";
  RecordingWriter writer;
  ASSERT_TRUE(writer.Open(file.string(), {kRecordingVersion, 0, "test"}));
  for (std::uint8_t i = 0; i < 3; ++i) {
    RecordedCommand command;
    command.cdb = BuildReadCdb(AREA_FIRMWARE, 0x08000000 + i * kBlockSize);
    command.ok = true;
    command.data = Pattern(i);
    ASSERT_TRUE(writer.Append(command));
  }
  ASSERT_TRUE(writer.Flush());
  const auto flushed = testing::ReadFileBytes(file);
  ASSERT_TRUE(writer.Finish());

  const fs::path cut = work_->path() / "killed.vrec";
  testing::WriteFileBytes(cut, flushed);
  auto loaded = LoadRecording(cut.string());
  ASSERT_TRUE(loaded) << loaded.error();
  const Recording* recording = &*loaded;
  EXPECT_FALSE(recording->complete);
  EXPECT_NE(recording->problem.find("without its end"), std::string::npos) << recording->problem;
  ASSERT_EQ(recording->commands.size(), 3u);
  EXPECT_EQ(recording->commands[2].data, Pattern(2));

  for (std::size_t cut_off = 1; cut_off < flushed.size() - 20; cut_off += 97) {
    SCOPED_TRACE(cut_off);
    testing::WriteFileBytes(cut, {flushed.begin(), flushed.end() - static_cast<long>(cut_off)});
    loaded = LoadRecording(cut.string());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_FALSE(loaded->complete);
    EXPECT_LE(loaded->commands.size(), 3u);
    for (std::size_t i = 0; i < loaded->commands.size(); ++i) {
      EXPECT_EQ(loaded->commands[i].data, Pattern(static_cast<std::uint8_t>(i)));
    }
  }
}

TEST_F(RecordingTest, WhatIsNoRecordingIsRefusedAndDamageIsReported) {
  const fs::path good = work_->path() / "good.vrec";
  {
    RecordingWriter writer;
    ASSERT_TRUE(writer.Open(good.string(), {kRecordingVersion, 0, "test"}));
    RecordedCommand command;
    command.data = Pattern(1);
    ASSERT_TRUE(writer.Append(command));
    ASSERT_TRUE(writer.Finish());
  }
  const auto bytes = testing::ReadFileBytes(good);
  struct Case {
    std::string name;
    std::size_t at;
    std::uint8_t value;  // written over the byte at `at`
    std::string error;   // from LoadRecording; empty when it loads but is damaged
  };
  const std::vector<Case> cases{
      {"magic", 0, 'X', "is not a recording"},
      {"version", 8, 2, "is a recording of format 2; this program reads format 1"},
      {"compressed data", bytes.size() - 30, static_cast<std::uint8_t>(~bytes[bytes.size() - 30]),
       ""},
      {"adler-32", bytes.size() - 1, static_cast<std::uint8_t>(~bytes.back()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = bytes;
    damaged[c.at] = c.value;
    const fs::path file = work_->path() / "damaged.vrec";
    testing::WriteFileBytes(file, damaged);
    const auto loaded = LoadRecording(file.string());
    if (!c.error.empty()) {
      const std::string why = testing::FailureText(loaded);
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
    } else {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_FALSE(loaded->complete);
      EXPECT_FALSE(loaded->problem.empty());
    }
  }
}

TEST_F(RecordingTest, AFileThatCannotBeCreatedLeavesTheJobAlone) {
  Attach(0, testing::ConfigFor(8));
  const fs::path document = work_->path() / "notes.txt";
  testing::WriteFileBytes(document, {'k', 'e', 'e', 'p'});
  std::vector<fs::path> files{work_->path() / "no-such-folder" / "x.vrec", document};
#ifndef _WIN32
  // A FIFO at the name is neither opened (that would wait for a writer) nor removed.
  const fs::path fifo = work_->path() / "fifo.vrec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  files.push_back(fifo);
#endif
  for (const fs::path& file : files) {
    SCOPED_TRACE(file);
    problems_.clear();
    auto recorder = Record(file);
    ASSERT_EQ(problems_.size(), 1u);
    EXPECT_EQ(problems_[0].rfind("no recording: ", 0), 0u) << problems_[0];
    EXPECT_NE(problems_[0].find(file.string()), std::string::npos) << problems_[0];
    CScsiDevice scsi(recorder);
    ASSERT_EQ(scsi.Open(0), 1);
    std::vector<std::uint8_t> buffer(kBlockSize);
    EXPECT_EQ(scsi.Inquiry(buffer), 1);
    EXPECT_EQ(scsi.ReadBlock(buffer, AREA_FIRMWARE, 0x08000000), 1);
    scsi.Close();
    EXPECT_FALSE(recorder->Finish());
    EXPECT_EQ(problems_.size(), 1u);
  }
  EXPECT_EQ(testing::ReadFileBytes(document), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_fifo(fifo));
#endif
}

// What is not a regular file is no recording, and is refused before a byte
// is read: a FIFO nobody writes into would otherwise hold the reader for ever.
TEST_F(RecordingTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  struct Case {
    fs::path path;
    std::string error;
  };
  std::vector<Case> cases{{work_->path(), "cannot open " + work_->str() + ": a folder"}};
#ifndef _WIN32
  const fs::path fifo = work_->path() / "fifo.vrec";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, "cannot open " + fifo.string() + ": not a regular file"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingReader reader;
    EXPECT_EQ(testing::FailureText(reader.Open(c.path.string())), c.error);
    EXPECT_EQ(testing::FailureText(LoadRecording(c.path.string())), c.error);
  }
}

#ifndef _WIN32  // the file size limit is a POSIX resource limit
// A disk that fills up half way: the file size limit makes writes fail as a
// full disk does. The job's commands all go through; the problem is told once.
TEST_F(RecordingTest, ADiskThatFillsUpStopsTheRecordingNotTheJob) {
  auto config = testing::ConfigFor(8);
  config.generate = true;  // erased memory would compress to almost nothing
  auto device = Attach(0, config);
  const fs::path file = work_->path() / "full.vrec";
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 100 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  auto recorder = Record(file);
  CScsiDevice scsi(recorder);
  ASSERT_EQ(scsi.Open(0), 1);
  std::vector<std::uint8_t> buffer(kBlockSize);
  int good = 0;
  for (std::uint32_t block = 0; block < 400; ++block) {
    good += scsi.ReadBlock(buffer, AREA_DATA, block * kBlockSize);
  }
  scsi.Close();
  const bool finished = recorder->Finish();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(good, 400);
  EXPECT_EQ(device->CommandCount(), 400);
  EXPECT_FALSE(finished);
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("the recording " + file.string() + " is incomplete: cannot write"),
            std::string::npos)
      << problems_[0];
  const auto recording = LoadRecording(file.string());
  ASSERT_TRUE(recording) << recording.error();
  EXPECT_FALSE(recording->complete);
  EXPECT_LT(recording->commands.size(), 400u);
}
#endif

}  // namespace
}  // namespace velmora
