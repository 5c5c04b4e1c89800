// Several devices in one run (--all, watch): finding them as the command
// line tells it, and the progress board that gives each device a line.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/console_status.h"
#include "device/drive_scan.h"

namespace velmora::cli {

// Every drive that answers as the device, lowest first (only --drive N when
// given), telling once each drive another program has and once a lack of
// rights. With wait, scans every second until one answers.
std::vector<FoundDrive> FindAllDevices(const GlobalOptions& options, bool wait);

// One line per device. On a terminal the lines are redrawn in place, each
// with a bar and the device's last text; otherwise every line a device
// prints goes out as it comes, prefixed with "drive N: ".
class DeviceBoard {
 public:
  DeviceBoard(std::ostream& out, bool terminal);
  // Standard error, redrawn when it is a terminal.
  DeviceBoard();
  ~DeviceBoard();

  void Add(int drive);
  void Remove(int drive);  // a finished device gives up its line (terminal)
  void SetProgress(int drive, int percent);
  // A line the device's job prints (its status texts, results, messages).
  void PrintLine(int drive, const std::string& line);
  // Prints something of the run's own (on any stream) above the device lines.
  void Above(const std::function<void()>& print);
  bool Terminal() const { return terminal_; }

 private:
  struct Row {
    int percent = -1;
    std::string text;
  };
  void RedrawLocked();
  void ClearLocked();

  std::mutex mutex_;
  std::ostream& out_;
  bool terminal_;
  std::map<int, Row> rows_;
  int drawn_ = 0;  // device lines on screen below the cursor's line start
};

// A stream whose every line goes to the board as one of the device's lines.
class BoardLineBuffer : public std::streambuf {
 public:
  BoardLineBuffer(DeviceBoard& board, int drive) : board_(board), drive_(drive) {}
  ~BoardLineBuffer() override;

 protected:
  int_type overflow(int_type c) override;

 private:
  DeviceBoard& board_;
  int drive_;
  std::string line_;
};

// Everything one device's job shows: a ConsoleStatus whose lines go to the
// board, and an observer that also moves the device's bar.
class DeviceConsole {
 public:
  DeviceConsole(DeviceBoard& board, int drive);
  ConsoleStatus& Status() { return status_; }
  // Set once blocks start going to the device (may be null).
  void WatchWriting(std::atomic<bool>* writing) { writing_ = writing; }

  class Observer : public ConsoleJobObserver {
   public:
    Observer(DeviceConsole& console, Options options)
        : ConsoleJobObserver(console.status_, options), console_(console) {}
    void OnProgress(std::uint64_t done, std::uint64_t total) override;
    void OnStage(Component component, Stage stage) override;

   private:
    DeviceConsole& console_;
  };

 private:
  DeviceBoard& board_;
  int drive_;
  std::atomic<bool>* writing_ = nullptr;
  BoardLineBuffer buffer_;
  std::ostream stream_;
  ConsoleStatus status_;
};

}  // namespace velmora::cli
