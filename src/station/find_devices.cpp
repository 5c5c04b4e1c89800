#include "station/find_devices.h"

#include <chrono>
#include <set>
#include <thread>

namespace velmora {

std::vector<FoundDrive> FindDevices(std::shared_ptr<PassThroughBackend> backend, int drive,
                                    bool wait, const FindNotices& notices) {
  DriveScanner scanner(std::move(backend), nullptr);
  bool told = false;
  std::set<int> told_in_use;
  for (;;) {
    std::vector<FoundDrive> found;
    if (drive >= 0) {
      if (auto one = scanner.ProbeDrive(drive)) found.push_back(*one);
    } else {
      found = scanner.ScanAllDrives();
    }
    // Devices other programs have take no part (said once each; with wait
    // tried again every second while nothing else answers).
    for (const int busy : scanner.BusyDrives()) {
      if (told_in_use.insert(busy).second && notices.in_use) notices.in_use(busy);
    }
    if (!found.empty()) return found;
    if (scanner.AccessDeniedSeen() && !told) {
      if (notices.access_denied) notices.access_denied();
      told = true;
    }
    if (!wait) return found;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

ArrivalTracker::Round ArrivalTracker::Update(const std::vector<FoundDrive>& answering,
                                             const std::vector<int>& in_use_now) {
  Round round;
  // A device another program has is still plugged in: not gone, not ours;
  // told once while it lasts.
  const std::set<int> in_use(in_use_now.begin(), in_use_now.end());
  in_use_seen_ = in_use_seen_ || !in_use.empty();
  for (const int drive : in_use) {
    if (settled_.count(drive) || !in_use_.insert(drive).second) continue;
    round.newly_in_use.push_back(drive);
  }
  std::erase_if(in_use_, [&in_use](int drive) { return !in_use.count(drive); });
  std::set<int> present;
  for (const auto& device : answering) present.insert(device.drive);
  for (auto it = settled_.begin(); it != settled_.end();) {
    if (present.count(it->first) || in_use.count(it->first)) {
      it->second = 0;
      ++it;
    } else if (++it->second >= kGoneAfterMisses) {
      it = settled_.erase(it);  // unplugged: the next arrival there is a new device
    } else {
      ++it;
    }
  }
  for (const auto& device : answering) {
    if (!settled_.count(device.drive)) round.arrivals.push_back(device);
  }
  return round;
}

}  // namespace velmora
