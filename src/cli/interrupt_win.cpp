// Ctrl+C and Ctrl+Break on Windows come as console control events, handled
// on a thread of their own. Closing the console window, logging off and
// shutting down end the process whatever a handler does; they are left to
// the system.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "cli/interrupt.h"
#include "engine/job_stop.h"

namespace velmora::cli {
namespace {

std::atomic<int> g_interrupts{0};

void Say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  const int count = ++g_interrupts;
  if (count == 1) {
    Say("\nvelmora-cli: the device is being written; stopping now may leave it partly written. "
        "Press Ctrl+C again to stop at the next block.\n");
  } else if (count == 2) {
    Say("\nvelmora-cli: stopping at the next block.\n");
    RequestJobStop();
  }
  return TRUE;  // handled: the process goes on
}

}  // namespace

WriteGuard::WriteGuard() {
  g_interrupts = 0;
  ClearJobStop();
  SetConsoleCtrlHandler(OnControl, TRUE);
}

WriteGuard::~WriteGuard() { SetConsoleCtrlHandler(OnControl, FALSE); }

}  // namespace velmora::cli
