/*
 * Finds the drives to work on, gives each a work folder and shows their simultaneous jobs on one
 * shared board. A job's text goes through its DeviceConsole: BoardLineBuffer gathers the
 * characters into lines, and DeviceBoard prints a line with its drive number or, on a terminal,
 * keeps it as the row's text and redraws. Progress goes from the observer to SetProgress. One
 * mutex guards the rows and the count of drawn lines, so jobs on several threads can share a
 * board; the methods ending in Locked need it held. On a terminal, Add must come before a drive's
 * text or progress.
 */
#include "cli/multi_device.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <thread>

#include "platform/file_search.h"
#include "platform/new_folder.h"
#include "platform/path_join.h"

namespace velmora::cli {
namespace {

constexpr int kBoardBarWidth = 20;

// True for digits closed by one percent sign: in "45%" the first non-digit is at index 2, which is
// size - 1. A lone "%" is too short to count.
bool IsPercentLine(const std::string& line) {
  return line.size() >= 2 && line.back() == '%' &&
         line.find_first_not_of("0123456789") == line.size() - 1;
}

// Terminals cut long lines at their edge; a redrawn line must stay one line.
std::string Clip(const std::string& text, std::size_t width) {
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls between characters. With
    // width 2, "aéb" stops at the b and gives "aé", three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++points > width) return text.substr(0, i);
  }
  return text;
}

}  // namespace

void PrintAccessHint() {
#ifdef _WIN32
  std::cerr << "velmora-cli: some drives could not be opened for lack of rights. Run it from "
               "a console started as administrator.\n";
#else
  std::cerr << "velmora-cli: some drives could not be opened for lack of rights. Install "
               "packaging/60-velmora-updater.rules (see README) or run as root.\n";
#endif
}

void PrintDeviceInUse(int drive) {
  std::cerr << "velmora-cli: " << DriveInUseText(drive) << "\n";
}

// Scans until a drive answers, or just once without wait, when the result may be empty. The rights
// hint is reached only when a scan found nothing, and told keeps it from repeating every second.
std::vector<FoundDrive> FindDevices(const GlobalOptions& options, bool wait) {
  DriveScanner scanner(options.backend, nullptr);
  bool told = false;
  std::set<int> told_in_use;
  for (;;) {
    std::vector<FoundDrive> found;
    if (options.drive >= 0) {
      if (auto one = scanner.ProbeDrive(options.drive)) found.push_back(*one);
    } else {
      found = scanner.ScanAllDrives();
    }
    // Devices other programs have take no part (said once each; with wait
    // tried again every second while nothing else answers).
    for (const int drive : scanner.BusyDrives()) {
      if (told_in_use.insert(drive).second) PrintDeviceInUse(drive);
    }
    if (!found.empty()) return found;
    if (scanner.AccessDeniedSeen() && !told) {
      PrintAccessHint();
      told = true;
    }
    if (!wait) return found;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

std::optional<std::string> DeviceWorkFolder(const GlobalOptions& options, int drive,
                                            bool several) {
  if (!several) return options.work_folder;
  // The drive part is appended directly, so work_folder must already end in a separator: "work/"
  // and drive 3 give "work/drive-3".
  const std::string folder = options.work_folder + "drive-" + std::to_string(drive);
#ifdef _WIN32
  // A folder in the user's own work folder carries the user's access list.
  if (!CreateOwnFolder(folder) && EntryAt(folder) != EntryKind::kFolder) return std::nullopt;
  if (EntryAt(folder) != EntryKind::kFolder) return std::nullopt;  // never through a link
#else
  // A folder left by an earlier run (EEXIST) is accepted here and has to pass the check below.
  // That check uses lstat, which describes a link itself and not its target.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Only a real folder of this user's: never through a link, never another's.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return std::nullopt;
  }
#endif
  return folder + kPathSeparator;
}

DeviceBoard::DeviceBoard(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

DeviceBoard::DeviceBoard() : DeviceBoard(std::cerr, ::isatty(2) == 1) {}

DeviceBoard::~DeviceBoard() {
  std::lock_guard lock(mutex_);
  drawn_ = 0;  // what is on screen stays there
}

void DeviceBoard::Add(int drive) {
  std::lock_guard lock(mutex_);
  rows_[drive] = Row{};
  if (terminal_) RedrawLocked();
}

void DeviceBoard::Remove(int drive) {
  std::lock_guard lock(mutex_);
  if (terminal_) ClearLocked();
  rows_.erase(drive);
  if (terminal_) RedrawLocked();
}

// The flush sends out the erasing codes before print writes, perhaps through another stream. print
// runs with the mutex held, so it must not call the board's locking methods, or it would deadlock.
void DeviceBoard::Above(const std::function<void()>& print) {
  std::lock_guard lock(mutex_);
  if (terminal_) ClearLocked();
  out_ << std::flush;
  print();
  if (terminal_) RedrawLocked();
}

void DeviceBoard::SetProgress(int drive, int percent) {
  if (!terminal_) return;  // plain output has the device's own percentage lines
  std::lock_guard lock(mutex_);
  auto it = rows_.find(drive);
  if (it == rows_.end() || it->second.percent == percent) return;
  it->second.percent = percent;
  RedrawLocked();
}

void DeviceBoard::PrintLine(int drive, const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!terminal_) {
    out_ << "drive " << drive << ": " << line << "\n" << std::flush;
    return;
  }
  auto it = rows_.find(drive);
  // A bare percentage would replace the row's text with what the bar already shows.
  if (it == rows_.end() || IsPercentLine(line) || line.empty()) return;
  it->second.text = line;
  RedrawLocked();
}


void DeviceBoard::ClearLocked() {
  // Back to the first device line, which the next drawing starts from.
  if (drawn_ > 0) out_ << "\033[" << drawn_ << "A";
  out_ << "\r\033[J";
  drawn_ = 0;
}

// Goes up over the drawn_ lines of the last drawing and writes each row over them, ending with the
// cursor below the last row. drawn_ must match the lines really on screen, or the next drawing
// starts in the wrong place.
void DeviceBoard::RedrawLocked() {
  if (drawn_ > 0) out_ << "\033[" << drawn_ << "A";
  for (const auto& [drive, row] : rows_) {
    const int percent = std::max(row.percent, 0);
    // Whole cells only: 45 percent gives 45 * 20 / 100 = 9 marks and 11 spaces. The -1 of a new
    // row was raised to 0 above.
    const int filled = percent * kBoardBarWidth / 100;
    std::string line = "drive " + std::to_string(drive) + " [" + std::string(filled, '#') +
                       std::string(kBoardBarWidth - filled, ' ') + "] ";
    const std::string number = std::to_string(percent);
    line += std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + "% " +
            row.text;
    // Clipped to 79 characters because a wrapped row would take two screen lines while drawn_
    // counts one.
    out_ << "\r\033[K" << Clip(line, 79) << "\n";
  }
  // Erases rows left below when there are fewer than last time.
  out_ << "\033[J" << std::flush;
  drawn_ = static_cast<int>(rows_.size());
}

BoardLineBuffer::~BoardLineBuffer() {
  if (!line_.empty()) board_.PrintLine(drive_, line_);
}

// The buffer sets up no put area, so each character arrives here. A newline hands the gathered
// line to the board; carriage returns are dropped, as the board moves the cursor itself.
BoardLineBuffer::int_type BoardLineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (ch == '\n') {
    board_.PrintLine(drive_, line_);
    line_.clear();
  } else if (ch != '\r') {
    line_ += ch;
  }
  return c;
}

// Members are built in the order they are declared, so buffer_ exists before stream_ and status_
// use it. It is also destroyed after them, and its destructor then passes on an unfinished last
// line.
DeviceConsole::DeviceConsole(DeviceBoard& board, int drive)
    : board_(board), drive_(drive), buffer_(board, drive), stream_(&buffer_),
      status_(stream_, false) {}

void DeviceConsole::Observer::OnProgress(std::uint64_t done, std::uint64_t total) {
  ConsoleJobObserver::OnProgress(done, total);
  console_.board_.SetProgress(console_.drive_, ProgressPercent(done, total));
}

}  // namespace velmora::cli

namespace velmora::cli {

// The flag is only ever set here, never cleared, and it must outlive the job that sets it.
void DeviceConsole::Observer::OnStage(Component component, Stage stage) {
  ConsoleJobObserver::OnStage(component, stage);
  if (stage == Stage::kWriting && console_.writing_) console_.writing_->store(true);
}

}  // namespace velmora::cli
