// velmora-cli watch: the station mode of a service shop. It waits for
// devices; each one that arrives is identified and, when asked, updated in a
// session of its own while the others go on. A device is taken once per
// plugging: it is not touched again until it has gone and come back.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/device_job.h"
#include "cli/interrupt.h"
#include "cli/multi_device.h"
#include "cli/update_verb.h"
#include "device/drive_registry.h"
#include "device/drive_scan.h"
#include "device/hotplug_monitor.h"
#include "device/model_catalogue.h"
#include "device/virtual_backend.h"
#include "packages/local_package.h"
#include "res/engine_texts.h"
#include "res/texts.h"
#include "platform/language.h"
#include "station/device_folders.h"
#include "station/device_jobs.h"
#include "station/find_devices.h"

namespace velmora::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for devices to arrive and runs one job for each, several at once, until a limit, a timeout
// or Ctrl+C ends the station. Station::Run is a single polling loop: it collects ended jobs,
// answers key presses, tests the end conditions and scans when due. Scan asks the ArrivalTracker
// which drives are new and Start gives each a session and a job; Reap later prints the report,
// keeps its exit code and settles the drive. The counters and codes are changed only from that
// loop, not by the jobs.
constexpr auto kScanPause = std::chrono::seconds(1);
// Sleep between two passes of the loop, and so roughly the longest wait before an ended job or a
// key press is noticed.
constexpr auto kTick = std::chrono::milliseconds(50);

// The package given with --update lands in update_file; RunWatch copies it into update.package,
// where the code shared with the update verb looks for it.
struct WatchOptions {
  UpdateOptions update;
  std::string update_file;  // --update PACKAGE.bin
  int count = 0;            // 0: no limit
  double timeout = 0;       // seconds with nothing running; 0: none
};

using Jobs = DeviceJobs<DeviceReport>;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// The signature is null for a model that does not show one, so the key is there for every device.
Json VersionsJson(const DeviceIdentity& identity) {
  Json json = Json::object();
  json["firmware"] = DisplayText(FormatVersion(identity.abFwVersion));
  json["voice"] = DisplayText(FormatVersion(identity.abVoiceVersion));
  json["database"] = DisplayText(FormatDbVersion(identity.acDbVersion));
  json["signature"] = ShowsSignatureVersion(identity.nModel)
                          ? DisplayText(FormatVersion(identity.abSigVersion))
                          : Json(nullptr);
  return json;
}

// One word (and the reason of a failure) for how the device's work ended.
std::string Outcome(const DeviceReport& report) {
  // The first match wins. A skip or refusal comes before the exit code is looked at, and a job
  // that only identifies is judged by whether the versions were read.
  if (!report.skip.empty()) return "skipped: " + report.skip;
  if (report.refused) {
    return "failed: " + (report.refusal_status.empty() ? report.refusal_message
                                                       : report.refusal_status);
  }
  if (!report.updating) return report.identified ? "identified" : "failed: versions not read";
  if (report.code == kExitOk) return "updated";
  if (report.code == kExitNothingToDo) return "nothing to do";
  if (report.result.stopped) {
    // Stopped before its first write, a device is as it was.
    if (!report.result.AnyTouched()) return "stopped: nothing was written";
    return "failed: " + TrString(txt::kJobStopped);
  }
  if (!report.result.failure.empty()) return "failed: " + TrString(report.result.failure);
  return "failed";
}

// Runs while the board is lifted out of the way, and flushes each line so that a program reading
// the pipe sees a device as soon as it is done.
void PrintReport(const GlobalOptions& options, const DeviceReport& report) {
  const std::string outcome = Outcome(report);
  if (options.json) {
    Json json = report.json;
    json["before"] = VersionsJson(report.before);
    json["after"] = report.after ? VersionsJson(*report.after) : Json(nullptr);
    json["result"] = DisplayText(outcome);
    json["seconds"] = OneDecimal(report.seconds);
    // Merged after the fields above, so a key present in both would take its value from
    // report.codes.
    json.update(report.codes);
    json["before_codes"] = VersionCodes(report.before);
    json["after_codes"] = report.after ? VersionCodes(*report.after) : Json(nullptr);
    std::cout << JsonLine(json) << "\n" << std::flush;
    return;
  }
  std::string versions = VersionsText(report.before);
  if (report.after) {
    versions += " → " + VersionsText(*report.after);
  } else if (report.updating && report.result.AnyTouched()) {
    // Blocks were sent but the versions could not be read afterwards, so showing the old ones
    // alone would suggest an unchanged device.
    versions += " → not identified";
  }
  std::cout << "drive " << report.drive << "  model " << report.model << " " << Tr(report.name)
            << "  " << versions << "  " << outcome << "  " << Seconds(report.seconds) << " s\n"
            << std::flush;
}

// Holds the options by reference, so both must outlive it. The registry is declared before the
// scanner, which receives its address on construction, and the sessions made in Start share it
// too.
class Station {
 public:
  Station(const GlobalOptions& options, const WatchOptions& watch)
      : options_(options), watch_(watch), scanner_(options.backend, &registry_) {
    // Made only when updating; otherwise the pointer stays null and the jobs are given no update
    // options either.
    if (Updating()) packages_ = MakeStationPackages(options, watch.update);
  }

  int Run();

 private:
  // Relies on RunWatch having copied the package path before the Station is built, since the
  // constructor already asks.
  bool Updating() const { return watch_.update.server || !watch_.update.package.empty(); }
  void Reap();
  void HandlePresses();
  void Scan();
  void Start(const FoundDrive& found);

  const GlobalOptions& options_;
  const WatchOptions& watch_;
  DriveRegistry registry_;
  DriveScanner scanner_;
  DeviceBoard board_;
  std::unique_ptr<StationPackages> packages_;
  ArrivalTracker arrivals_;
  // Last: its jobs use the board and the packages, and end before them.
  Jobs jobs_;
  std::vector<int> codes_;
  // The difference to finished_ is the number of jobs still under way. Scan tests this one against
  // --count, so no extra job starts, and Run tests the other, so the last job may finish.
  int started_ = 0;
  int finished_ = 0;
  // Turned off by the first Ctrl+C and not turned on again.
  bool accepting_ = true;
  InterruptCounter presses_;
  int presses_handled_ = 0;
};

// Takes the drive off the board before printing its report, so a finished device no longer appears
// among the running ones.
void Station::Reap() {
  jobs_.Reap([this](Jobs::Job& job) {
    const int drive = job.report.drive;
    board_.Remove(drive);
    board_.Above([&] { PrintReport(options_, job.report); });
    // A skipped device has no say in the exit code, but it still counts as finished and so uses up
    // one of --count.
    if (job.report.skip.empty()) codes_.push_back(job.report.code);
    ++finished_;
    arrivals_.Settle(drive);  // its session goes with the job: the scan now watches it go
  });
}

void Station::HandlePresses() {
  const int presses = presses_.Count();
  // Handles presses one at a time, so two that arrive within one tick still give both the first
  // and the second message. After the third, further presses are only counted.
  while (presses_handled_ < presses) {
    ++presses_handled_;
    if (presses_handled_ == 1) {
      accepting_ = false;
      std::cerr << "velmora-cli watch: taking no new devices; waiting for " << jobs_.Running()
                << " running job(s) to end.\n";
    } else if (presses_handled_ == 2) {
      std::string writing;
      for (const int drive : jobs_.Writing()) {
        writing += (writing.empty() ? "" : ", ") + std::string("drive ") + std::to_string(drive);
      }
      if (writing.empty()) {
        std::cerr << "velmora-cli watch: no device is being written. Press Ctrl+C again to "
                     "stop the running jobs at the next block.\n";
      } else {
        std::cerr << "velmora-cli watch: being written: " << writing
                  << ". Stopping now may leave them partly written. Press Ctrl+C again to stop "
                     "them at the next block.\n";
      }
    } else if (presses_handled_ == 3) {
      // A job that has not begun writing stops before it does, untouched.
      std::cerr << "velmora-cli watch: stopping every job: those being written at the next block "
                   "(they may be only partly written), the others before they write anything.\n";
      jobs_.StopAll();
    }
  }
}

void Station::Start(const FoundDrive& found) {
  const auto folder = DeviceWorkFolder(options_.work_folder, found.drive, true);
  if (!folder) {
    std::cerr << "velmora-cli watch: drive " << found.drive
              << ": its folder in the work folder could not be made\n";
    // Booked as a started and finished device with a failure, and settled like one whose job has
    // ended. Without that, every scan would try the same drive again and repeat the message.
    codes_.push_back(kExitFailure);
    arrivals_.Settle(found.drive);
    ++started_;
    ++finished_;
    return;
  }
  auto session = std::make_shared<DeviceSession>(options_.backend, found.drive, *folder, &registry_);
  // Another program took the device since the scan: the next round tries again.
  if (!session->HoldsDevice()) return;
  session->Adopt(found.identity);
  board_.Add(found.drive);
  // Points into watch_, which outlives the jobs; null tells the job to identify only.
  const UpdateOptions* update = Updating() ? &watch_.update : nullptr;
  jobs_.Start(session, [this, update](Jobs::Job& job) {
    job.report = RunDeviceJob(options_, update, packages_.get(), *job.session, board_, job.cancel,
                              true, &job.writing);
  });
  ++started_;
}

void Station::Scan() {
  std::vector<FoundDrive> found;
  // With a fixed drive only that one is probed, so devices on other drives are not picked up.
  if (options_.drive >= 0) {
    if (auto one = scanner_.ProbeDrive(options_.drive)) found.push_back(*one);
  } else {
    found = scanner_.ScanAllDrives();
  }
  // A device another program has is still plugged in: said once while it
  // lasts, and tried again next round.
  const ArrivalTracker::Round round = arrivals_.Update(found, scanner_.BusyDrives());
  for (const int drive : round.newly_in_use) {
    board_.Above([drive] { std::cerr << "velmora-cli watch: " << DriveInUseText(drive) << "\n"; });
  }
  for (const auto& device : round.arrivals) {
    // Tested before each start, because one scan can bring several devices: with a count of 2, one
    // already started and three arriving, only the first of them begins.
    if (!accepting_ || (watch_.count > 0 && started_ >= watch_.count)) break;
    Start(device);
  }
}

int Station::Run() {
  // Udev's word that a drive came or went brings the next scan forward.
  std::atomic<bool> woken{false};
  std::unique_ptr<HotplugMonitor> monitor;
  // A virtual backend gets no monitor, since udev reports real hardware; its devices are found by
  // the timed scans alone.
  if (!std::dynamic_pointer_cast<VirtualBackend>(options_.backend)) {
    // The callback does no more than set an atomic flag, which is fine from any thread. The flag
    // is declared before the monitor and so outlives it.
    monitor = HotplugMonitor::Start([&woken] { woken.store(true); });
  }
  auto next_scan = Clock::now();
  auto idle_since = Clock::now();
  for (;;) {
    // Comes first, so the end conditions below see the counts of jobs that ended since the last
    // pass.
    Reap();
    HandlePresses();
    // Restarts the idle time for as long as a job runs. With a timeout of 10, a job that ends at
    // second 42 lets the station go on until about second 52.
    if (jobs_.Running() != 0) idle_since = Clock::now();
    if (watch_.count > 0 && finished_ >= watch_.count) break;
    if (!accepting_ && jobs_.Running() == 0) break;
    if (watch_.timeout > 0 && jobs_.Running() == 0 &&
        Clock::now() - idle_since >= std::chrono::duration<double>(watch_.timeout)) {
      break;
    }
    // Reads and clears the flag in one step, before the scan. A drive that arrives during the scan
    // sets it again and brings on another.
    if (woken.exchange(false)) next_scan = Clock::now();
    if (accepting_ && Clock::now() >= next_scan) {
      Scan();
      // Counted from the end of the scan, so a slow one is still followed by a full pause.
      next_scan = Clock::now() + kScanPause;
    }
    std::this_thread::sleep_for(kTick);
  }
  // Only when no device left a code: a device held by another program then explains the empty
  // result better than "No device found."
  if (codes_.empty() && arrivals_.InUseSeen()) return kExitDeviceInUse;
  if (started_ == 0) {
    // Nothing to report per device: say so, in JSON too, as a verb that found none does.
    std::cout << (options_.json ? "{}\n" : "No device found.\n") << std::flush;
  }
  // Denied access matters only if there are no codes; once a device has been handled, its result
  // decides.
  return CombinedExitCode(codes_, codes_.empty() && scanner_.AccessDeniedSeen());
}

int RunWatch(const GlobalOptions& options, WatchOptions& watch) {
  watch.update.package = watch.update_file;
  if (watch.update.server || !watch.update.package.empty()) {
    if (!CheckUpdateSource(options, watch.update, "watch")) return kExitUsage;
    // Checked once at the start, so a mistyped path fails now and not when the first device
    // arrives. Whether the package suits a model can be told only per device.
    if (!watch.update.server && GetFoundFileName(watch.update.package).empty()) {
      std::cerr << "velmora-cli watch: no package file at " << watch.update.package << "\n";
      return kExitFailure;
    }
  }
  Station station(options, watch);
  return station.Run();
}

const VerbRegistration registration(45, [](CLI::App& app, GlobalOptions& options) {
  auto watch = std::make_shared<WatchOptions>();
  auto* sub = app.add_subcommand(
      "watch",
      "Station mode: wait for devices and identify (or update) each one that arrives, several "
      "at once; a device is taken again only after it was unplugged");
  auto* file = sub->add_option("--update", watch->update_file,
                               "Update each device from this package (devices of other models "
                               "are skipped)")
                   ->type_name("PACKAGE.bin")
                   ->check(NonEmpty());
  // Excludes --update while parsing, so the two sources can't meet. --voice and --server-host in
  // turn need this flag.
  auto* server = sub->add_flag("--server", watch->update.server,
                               "Update each device from the server's newest package of its "
                               "model, downloaded once per model")
                     ->excludes(file);
  sub->add_option("--voice", watch->update.voice,
                  "Voice variant of the server packages (0-4; default: each model's first)")
      ->check(CLI::Range(0, 4))
      ->needs(server);
  sub->add_option("--server-host", watch->update.server_host, "Server host: HOST[:PORT]")
      ->check(NonEmpty())
      ->needs(server);
  sub->add_flag("--no-verify", watch->update.no_verify,
                "Skip the whole-range read-back after each component");
  sub->add_option("--count", watch->count, "End after N devices")
      ->check(CLI::Range(1, 1000000));
  sub->add_option("--timeout", watch->timeout,
                  "End after this many seconds with no job running")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 31536000.0));
  return [&options, watch] { return RunWatch(options, *watch); };
});

}  // namespace
}  // namespace velmora::cli
