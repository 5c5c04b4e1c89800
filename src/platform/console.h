// The console the command-line programs print to.
#pragma once

namespace velmora {

// Made first thing in main() and kept until it returns. On Windows the
// console then shows the program's UTF-8 texts (Russian included) in cmd.exe
// and Windows Terminal alike, and lines end in "\n" as on Linux, on the
// console and in redirected output; the console gets its own code pages back
// at the end. A Linux terminal takes UTF-8 as it is: nothing to do there.
class ConsoleSetup {
 public:
  ConsoleSetup();
  ~ConsoleSetup();
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

 private:
  unsigned output_code_page_ = 0;
  unsigned input_code_page_ = 0;
};

}  // namespace velmora
