#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "cli/multi_device.h"

namespace velmora {
namespace {

using cli::DeviceBoard;
using cli::DeviceConsole;

// What a terminal shows after the output: carriage return, line feed,
// cursor up (ESC [ n A), erase to the end of the line (ESC [ K) and of the
// screen (ESC [ J).
std::vector<std::string> Screen(const std::string& output) {
  std::vector<std::string> lines(1);
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\033' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = i + 2;
      int count = 0;
      while (end < output.size() && std::isdigit(static_cast<unsigned char>(output[end]))) {
        count = count * 10 + (output[end++] - '0');
      }
      const char command = output[end];
      if (command == 'A') row -= std::min<std::size_t>(row, count ? count : 1);
      if (command == 'K') lines[row].resize(std::min(column, lines[row].size()));
      if (command == 'J') {
        lines[row].resize(std::min(column, lines[row].size()));
        lines.resize(row + 1);
      }
      i = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
      column = 0;
      if (lines.size() <= row) lines.resize(row + 1);
    } else {
      if (lines[row].size() <= column) lines[row].resize(column + 1, ' ');
      lines[row][column++] = c;
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(DeviceBoard, ATerminalKeepsOneLinePerDeviceRedrawnInPlace) {
  std::ostringstream out;
  DeviceBoard board(out, true);
  board.Add(0);
  board.Add(3);
  for (int percent = 0; percent <= 40; percent += 5) board.SetProgress(0, percent);
  board.PrintLine(3, "Firmware:  writing");
  board.PrintLine(3, "70%");  // the plain percentage lines add nothing to a bar
  board.SetProgress(3, 75);
  board.Above([&out] { out << "a line of the run's own\n"; });
  EXPECT_EQ(Screen(out.str()),
            (std::vector<std::string>{"a line of the run's own",
                                      "drive 0 [########            ]  40% ",
                                      "drive 3 [###############     ]  75% Firmware:  writing"}));
  // A finished device gives up its line; the others move up.
  board.Remove(0);
  board.SetProgress(3, 100);
  EXPECT_EQ(Screen(out.str()),
            (std::vector<std::string>{"a line of the run's own",
                                      "drive 3 [####################] 100% Firmware:  writing"}));
}

TEST(DeviceBoard, PlainOutputPrefixesEveryLineWithItsDrive) {
  std::ostringstream out;
  DeviceBoard board(out, false);
  board.Add(1);
  board.Add(2);
  {
    DeviceConsole one(board, 1), two(board, 2);
    one.Status().SetText("reading");
    two.Status().SetText("writing");
    for (int percent = 0; percent <= 20; ++percent) one.Status().SetPos(percent);
    two.Status().ShowMessage("two lines\nof a message", "Caption");
  }
  board.SetProgress(1, 50);  // no bars in plain output
  EXPECT_EQ(out.str(),
            "drive 1: reading\ndrive 2: writing\ndrive 1: 10%\ndrive 1: 20%\n"
            "drive 2: Caption: two lines\ndrive 2: of a message\n");
}

}  // namespace
}  // namespace velmora
