// Finding the devices of a run over several: every drive that answers as the
// device, and which drives were passed over and why, so that the program can
// say it once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "device/drive_scan.h"

namespace velmora {

class PassThroughBackend;

struct FindNotices {
  // A drive whose device another program has (told once per drive).
  std::function<void(int drive)> in_use;
  // Some drive could not be opened for lack of rights (told once).
  std::function<void()> access_denied;
};

// Every drive that answers as the device, lowest first; only `drive` when it
// is 0 or more. With wait, scans every second until one answers.
std::vector<FoundDrive> FindDevices(std::shared_ptr<PassThroughBackend> backend, int drive,
                                    bool wait, const FindNotices& notices = {});

// What a station that keeps watching learns from each scan: which devices
// are new (not seen since they were plugged in), which drives another
// program has taken. A device whose job has ended stays "settled" until it
// has been missing for two scans in a row, so a device left plugged in is
// not taken again, and one plugged in anew is.
class ArrivalTracker {
 public:
  struct Round {
    std::vector<FoundDrive> arrivals;  // lowest drive first
    std::vector<int> newly_in_use;     // in use by another program, not told before
  };
  Round Update(const std::vector<FoundDrive>& answering, const std::vector<int>& in_use);
  // The job on the drive has ended (or could not start): the device there is
  // not new again until it has gone.
  void Settle(int drive) { settled_[drive] = 0; }
  bool Settled(int drive) const { return settled_.count(drive) != 0; }
  // Whether any scan found a drive in use by another program.
  bool InUseSeen() const { return in_use_seen_; }

  static constexpr int kGoneAfterMisses = 2;

 private:
  std::map<int, int> settled_;  // drive, scans without an answer
  std::set<int> in_use_;        // as told
  bool in_use_seen_ = false;
};

}  // namespace velmora
