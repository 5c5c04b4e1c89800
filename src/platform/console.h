// The console the command-line programs print to.
#pragma once

namespace velmora {

// Made first thing in main() and kept until it returns. On Windows the
// console window then shows the program's UTF-8 texts (Russian included) in
// cmd.exe and Windows Terminal alike: std::cout and std::cerr reach it as
// UTF-16. Redirected output is the UTF-8 bytes with "\n" line ends, as on
// Linux. The console gets its own code pages back at the end. A Linux
// terminal takes UTF-8 as it is: nothing to do there.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ~ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

 private:
  // The console's own code pages, given back at the end (Windows only).
  [[maybe_unused]] unsigned output_code_page_ = 0;
  [[maybe_unused]] unsigned input_code_page_ = 0;
};

}  // namespace velmora
