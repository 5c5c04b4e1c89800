#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace velmora {

ConsoleSetup::ConsoleSetup() {
  // Zero when the program has no console (output redirected, started by a
  // service): then there is nothing to set or give back.
  output_code_page_ = GetConsoleOutputCP();
  input_code_page_ = GetConsoleCP();
  if (output_code_page_ != 0) SetConsoleOutputCP(CP_UTF8);
  if (input_code_page_ != 0) SetConsoleCP(CP_UTF8);
  // The C library would turn "\n" into "\r\n" on the way out; the output is
  // then byte for byte what the Linux programs print.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

ConsoleSetup::~ConsoleSetup() {
  // The code pages belong to the console window, which outlives the program:
  // cmd.exe and the programs started after it expect theirs back.
  std::fflush(stdout);
  std::fflush(stderr);
  if (output_code_page_ != 0) SetConsoleOutputCP(output_code_page_);
  if (input_code_page_ != 0) SetConsoleCP(input_code_page_);
}

}  // namespace velmora
