// velmora-cli update --all: every device that answers, each in a session and
// on a thread of its own, at the same time.
#include <iostream>
#include <memory>
#include <vector>

#include "cli/device_job.h"
#include "cli/interrupt.h"
#include "cli/multi_device.h"
#include "cli/update_verb.h"
#include "device/drive_scan.h"
#include "packages/local_package.h"
#include "platform/language.h"
#include "station/device_folders.h"
#include "station/device_jobs.h"

namespace velmora::cli {

// Refuses unusable options before any drive is scanned, then starts one job per device and waits
// for them. Results are printed only after the last job ends, in the order of the scan, so the
// output of different devices never mixes.
int RunUpdateAll(const GlobalOptions& options, const UpdateOptions& update) {
  if (update.dry_run) {
    std::cerr << "velmora-cli update: --dry-run compares one device; leave out --all\n";
    return kExitUsage;
  }
  // Every device would be skipped as another model's: say what is wrong instead.
  if (!update.server && GetFoundFileName(update.package).empty()) {
    std::cerr << "velmora-cli update: no package file at " << update.package << "\n";
    return kExitFailure;
  }
  const std::vector<FoundDrive> found = FindAllDevices(options, false);
  if (found.empty()) {
    std::cout << (options.json ? "[]\n" : "No device found.\n");
    return NoDeviceExitCode(options);
  }
  const bool several = found.size() > 1;
  const auto packages = MakeStationPackages(options, update);
  DeviceBoard board;
  CancelToken cancel;
  // Sized before the first thread starts and never resized, so each job can write its own element
  // without a lock.
  std::vector<DeviceReport> reports(found.size());
  {
    // Declared before jobs, in a block that ends after WaitAll, so the guard is in place for as
    // long as jobs run.
    WriteGuard guard(cancel);
    DeviceJobs<DeviceReport> jobs;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const FoundDrive& device = found[i];
      // The device takes no part: nothing was sent to it, and the report says why.
      auto refuse = [&](std::string status) {
        DeviceReport& report = reports[i];
        report.drive = device.drive;
        report.model = device.identity.nModel;
        report.refused = true;
        report.code = kExitFailure;
        report.refusal_status = std::move(status);
        report.json["drive"] = device.drive;
        report.json["model"] = report.model;
        // Takes the text from the report, because status has been moved from by now.
        AddRefusalFields(report.json, report.refusal_status, "");
        AddRefusalCodes(report.codes, report.model, report.refusal_status, "");
        report.text = "Status:    " + report.refusal_status + "\n";
      };
      const auto folder = DeviceWorkFolder(options.work_folder, device.drive, several);
      if (!folder) {
        refuse("the work folder's drive-" + std::to_string(device.drive) + " could not be made");
        continue;
      }
      auto session = std::make_shared<DeviceSession>(options.backend, device.drive, *folder);
      // Another program took the device since the scan.
      if (!session->HoldsDevice()) {
        refuse(DriveInUseText(device.drive));
        continue;
      }
      session->Adopt(device.identity);
      // The row must exist before the job starts: on a terminal the board drops text and progress
      // of a drive it does not know.
      board.Add(device.drive);
      // i is copied because the loop goes on changing it while the job runs. The rest is held by
      // reference and lives until WaitAll has returned.
      jobs.Start(session, [&, i](DeviceJobs<DeviceReport>::Job& job) {
        reports[i] = RunDeviceJob(options, &update, packages.get(), *job.session, board, cancel,
                                  false);
      });
    }
    // The reports may be read only after this wait; until then the jobs may still be writing them.
    jobs.WaitAll([](DeviceJobs<DeviceReport>::Job&) {});
  }
  std::vector<int> codes;
  Json json = Json::array();
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const DeviceReport& report = reports[i];
    // A skipped device is still listed in the output, but its code does not affect the exit code.
    // Refused devices do count, with kExitFailure.
    if (report.skip.empty()) codes.push_back(report.code);
    if (options.json) {
      Json device = report.json;
      device.update(report.codes);
      json.push_back(std::move(device));
      continue;
    }
    std::cout << (i ? "\n" : "") << "Drive " << report.drive << ": model " << report.model << " "
              << Tr(report.name) << "\n"
              << report.text;
  }
  if (options.json) std::cout << JsonLine(json) << "\n";
  return CombinedExitCode(codes, false);
}

}  // namespace velmora::cli
