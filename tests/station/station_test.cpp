// The station's parts under the runs over several devices: which devices are
// new in each scan, each device's folder, the run's package cache and the
// threads of the running jobs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "packaging/package_builder.h"
#include "station/device_folders.h"
#include "station/device_jobs.h"
#include "station/find_devices.h"
#include "station/station_packages.h"
#include "support/test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Builds a scan result from drive numbers alone. The rest of each FoundDrive keeps its empty
// value, which is enough here because the checks compare drive numbers.
std::vector<FoundDrive> Drives(std::initializer_list<int> drives) {
  std::vector<FoundDrive> found;
  for (const int drive : drives) found.push_back(FoundDrive{drive, {}});
  return found;
}

// Keeps the order of the scan result, so comparing with a step's arrivals also checks the order in
// which devices are reported.
std::vector<int> DrivesOf(const std::vector<FoundDrive>& found) {
  std::vector<int> drives;
  for (const auto& device : found) drives.push_back(device.drive);
  return drives;
}

// Each step: what answered and what another program had, whether the jobs
// started in the step's arrivals end before the next scan, and what the
// step must report.
struct ScanStep {
  // Filtered by the test loop before it reaches the tracker: a drive whose job still runs is taken
  // out.
  std::vector<FoundDrive> answering;
  // Passed to the tracker as it stands, without the filtering that the answering drives get.
  std::vector<int> in_use;
  // When false, the started drives stay in the running list and are not settled, so the next scan
  // happens with their jobs still open.
  bool jobs_end;
  std::vector<int> arrivals;
  std::vector<int> newly_in_use;
};

// The steps of one case run in order on one tracker, so what a step expects depends on the steps
// before it.
struct ArrivalCase {
  const char* name;
  std::vector<ScanStep> steps;
};

// Each table row is a short history of scans. A drive is reported as an arrival once, and can be
// reported again after two scans in a row without it. For drive 1 in the third case, scans 2 and 3
// are empty, so scan 4 reports it again; drive 2 in the second case misses scan 2 alone, so scan 3
// reports nothing. Being in use by another program counts as present, which is why drive 5 is not
// new in its fourth scan.
TEST(ArrivalTracker, NewDevicesAreTakenOnceUntilTheyHaveGone) {
  const std::vector<ArrivalCase> cases = {
      {"left plugged in after its job: never taken again",
       {{Drives({0}), {}, true, {0}, {}},
        {Drives({0}), {}, true, {}, {}},
        {Drives({0}), {}, true, {}, {}}}},
      {"one missed scan is not unplugging (a slow answer)",
       {{Drives({2}), {}, true, {2}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({2}), {}, true, {}, {}}}},
      {"two missed scans are: the next device there is new",
       {{Drives({1}), {}, true, {1}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({1}), {}, true, {1}, {}}}},
      {"fifty devices of one model through one port, one after another",
       {{Drives({3}), {}, true, {3}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({3}), {}, true, {3}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({3}), {}, true, {3}, {}}}},
      {"in use by another program: told once while it lasts, taken when freed",
       {{Drives({}), {4}, true, {}, {4}},
        {Drives({}), {4}, true, {}, {}},
        {Drives({4}), {}, true, {4}, {}},
        {Drives({}), {4}, true, {}, {}}}},
      {"a finished device another program takes is still plugged in",
       {{Drives({5}), {}, true, {5}, {}},
        {Drives({}), {5}, true, {}, {}},
        {Drives({}), {5}, true, {}, {}},
        {Drives({5}), {}, true, {}, {}}}},
      {"a job that has not ended keeps its device out of the arrivals (its session holds it)",
       {{Drives({0, 1}), {}, false, {0, 1}, {}},
        {Drives({}), {}, true, {}, {}},
        {Drives({0, 1}), {}, true, {}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker for each case, since it remembers drives between scans and would carry them
    // into the next case.
    ArrivalTracker tracker;
    // Lives as long as the case, not the step, because a job may stay open over several scans.
    std::vector<int> running;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("scan " + std::to_string(i + 1));
      const ScanStep& step = c.steps[i];
      // The scanner skips drives whose sessions are held by running jobs.
      std::vector<FoundDrive> answering;
      // A step can lose devices here only if an earlier step left its jobs running.
      for (const auto& device : step.answering) {
        if (std::find(running.begin(), running.end(), device.drive) == running.end()) {
          answering.push_back(device);
        }
      }
      // Update runs for each step even when nothing answers, because the empty scans are what make
      // an absent drive count as gone.
      const auto round = tracker.Update(answering, step.in_use);
      EXPECT_EQ(DrivesOf(round.arrivals), step.arrivals);
      EXPECT_EQ(round.newly_in_use, step.newly_in_use);
      // Added before jobs_end is looked at, so in a step that ends its jobs a new arrival is
      // started and settled before the next scan.
      for (const auto& device : round.arrivals) running.push_back(device.drive);
      if (step.jobs_end) {
        // Settles drives from earlier steps as well. In the last case drives 0 and 1 arrive in
        // scan 1 but are settled after scan 2, and scan 3 must still not call them new.
        for (const int drive : running) tracker.Settle(drive);
        running.clear();
      }
    }
  }
}

// The flag stays set once raised: the last scan has nothing in use, yet InUseSeen still answers
// true. A drive that merely answers, as in the first scan, does not raise it.
TEST(ArrivalTracker, RemembersThatADriveWasInUse) {
  ArrivalTracker tracker;
  tracker.Update(Drives({0}), {});
  EXPECT_FALSE(tracker.InUseSeen());
  tracker.Update({}, {1});
  tracker.Update({}, {});
  EXPECT_TRUE(tracker.InUseSeen());
}

// The last argument chooses between the run's own folder and a separate one named after the drive.
// An empty result means that the folder was refused.
TEST(DeviceWorkFolder, EachDeviceGetsAPrivateFolderOfItsOwnAndNothingElse) {
  testing::TempDir work;
  const std::string root = work.folder();
  EXPECT_EQ(DeviceWorkFolder(root, 3, false), root) << "one device works in the run's folder";

  const auto own = DeviceWorkFolder(root, 3, true);
  ASSERT_TRUE(own);
  // Appending an empty path component adds a trailing separator, so the expected text ends with
  // one and the returned folder must too.
  EXPECT_EQ(*own, (work.path() / "drive-3" / "").string());
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat((work.path() / "drive-3").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, which must let in the owner and
  // nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
  EXPECT_EQ(DeviceWorkFolder(root, 3, true), own) << "made once, taken again";

  // Whatever else is in the way is refused, never followed or reused.
  testing::WriteFileBytes(work.path() / "drive-4", {1});
  EXPECT_FALSE(DeviceWorkFolder(root, 4, true)) << "a file";
  testing::TempDir elsewhere;
  std::error_code ec;
  // Making a link can fail where the account lacks the right to do so, as on Windows. The error
  // code keeps that from throwing, and the check is then left out.
  fs::create_directory_symlink(elsewhere.path(), work.path() / "drive-5", ec);
  if (!ec) {
    EXPECT_FALSE(DeviceWorkFolder(root, 5, true)) << "a link to a folder elsewhere";
  }
}

TEST(StationPackages, ALocalFileServesItsModelAndSkipsTheOthers) {
  testing::TempDir work;
  packaging::ComponentVersions versions;
  versions.fw = {0, 3, 0, 1};
  const packaging::Package package = packaging::BuildPackage(8, versions, 3);
  // With an empty name the path below would mean the work folder itself instead of a file in it.
  ASSERT_FALSE(package.name.empty());
  const fs::path file = work.path() / package.name;
  testing::WriteFileBytes(file, package.bytes);

  StationPackageSource source;
  source.package = file.string();
  source.work_folder = work.folder();
  StationPackages packages(source);
  const auto pick = packages.For(8);
  // Fatal on failure, because the next lines dereference the package.
  ASSERT_TRUE(pick.package);
  EXPECT_EQ(fs::path(pick.package->path), file);
  EXPECT_TRUE(pick.package->staging_folder.empty()) << "the user's file is never removed";
  const auto other = packages.For(3);
  EXPECT_FALSE(other.package);
  EXPECT_EQ(other.skip, "package is for another model");

  // Asked once per model: the file changing under a running station does not
  // change what the devices of a model get.
  fs::remove(file);
  // The file is gone by now, so getting the same path again shows that the first answer was kept.
  const auto again = packages.For(8);
  ASSERT_TRUE(again.package);
  EXPECT_EQ(again.package->path, pick.package->path);
}

// Model 1 is skipped and model 9 has no voice, so both are settled before any request. Model 8
// gets voice 0 and goes on to the server, which is the one case that may warn.
TEST(StationPackages, ServerDownloadsAreRefusedWithoutCallingTheServerWhenNothingCanBeHad) {
  testing::TempDir work;
  StationPackageSource source;
  source.server = true;
  source.server_base = "http://127.0.0.1:9/";  // nothing listens there
  source.work_folder = work.folder();
  source.voice_for = [](int model) -> std::optional<int> {
    if (model == 9) return std::nullopt;
    return 0;
  };
  std::vector<std::string> warnings;
  source.warn = [&warnings](const std::string& why) { warnings.push_back(why); };
  {
    // The inner block destroys the packages before the staging folder is looked for below.
    StationPackages packages(source);
    EXPECT_EQ(packages.For(1).skip, "the server offers no packages for this model");
    EXPECT_EQ(packages.For(9).refusal_status, "no such voice variant for this model");
    EXPECT_TRUE(warnings.empty());

    // A server that does not answer: refused, told once for the run however
    // many devices of the model ask.
    const auto first = packages.For(8);
    const auto second = packages.For(8);
    EXPECT_FALSE(first.package);
    EXPECT_FALSE(first.refusal_message.empty());
    EXPECT_EQ(second.refusal_status, first.refusal_status);
    // Fatal on failure, since the next line reads the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("model 8"), std::string::npos) << warnings[0];
  }
  EXPECT_FALSE(fs::exists(work.path() / "update")) << "the run's staging folder goes with it";
}

// Three jobs report ten times their drive number, giving 0, 10 and 20. The reports must come back
// in starting order, whichever thread finishes first.
TEST(DeviceJobs, EachJobRunsOnItsOwnThreadAndIsJoinedBeforeItIsLetGo) {
  auto backend = std::make_shared<VirtualBackend>();
  testing::TempDir work;
  // Atomic because the jobs add to it from their own threads at the same time.
  std::atomic<int> started{0};
  std::vector<int> ended;
  {
    DeviceJobs<int> jobs;
    for (int drive = 0; drive < 3; ++drive) {
      // The lambda takes the drive by value, since the loop variable changes while earlier jobs
      // may still be running.
      jobs.Start(std::make_shared<DeviceSession>(backend, drive, work.folder()),
                 [&started, drive](DeviceJobs<int>::Job& job) {
                   ++started;
                   job.report = drive * 10;
                 });
    }
    jobs.WaitAll([&ended](DeviceJobs<int>::Job& job) { ended.push_back(job.report); });
    EXPECT_EQ(jobs.Running(), 0u);
  }
  EXPECT_EQ(started.load(), 3);
  EXPECT_EQ(ended, (std::vector<int>{0, 10, 20})) << "in the order they were started";
}

// The job ends only when it is cancelled, so leaving the block must cancel it and wait for its
// thread. Without the cancel this test would hang instead of failing.
TEST(DeviceJobs, DroppingTheSetStopsWhatStillRuns) {
  auto backend = std::make_shared<VirtualBackend>();
  testing::TempDir work;
  // Declared outside the block so that it outlives the job thread that writes to it.
  std::atomic<bool> saw_stop{false};
  {
    DeviceJobs<int> jobs;
    jobs.Start(std::make_shared<DeviceSession>(backend, 0, work.folder()),
               [&saw_stop](DeviceJobs<int>::Job& job) {
                 // Tells the test that the job is under way; the loop below waits for this before
                 // it calls Reap.
                 job.writing.store(true);
                 while (!job.cancel.Cancelled()) {
                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 }
                 saw_stop.store(true);
               });
    // Reaping leaves a running job alone.
    int reaped = 0;
    while (jobs.Writing().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    jobs.Reap([&reaped](DeviceJobs<int>::Job&) { ++reaped; });
    EXPECT_EQ(reaped, 0);
    // Writing lists drive numbers, so the 0 is the drive of the session started above, still at
    // work after Reap.
    EXPECT_EQ(jobs.Writing(), (std::vector<int>{0}));
  }
  EXPECT_TRUE(saw_stop.load());
}

}  // namespace
}  // namespace velmora
