// Ctrl+C and Ctrl+Break on Windows come as console control events, handled
// on a thread of their own. Closing the console window, logging off and
// shutting down end the process whatever a handler does; they are left to
// the system.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "cli/interrupt.h"

namespace velmora::cli {
namespace {

std::atomic<int> g_interrupts{0};
// The token of the job being written; the handler runs on a thread of its own.
std::atomic<CancelToken*> g_token{nullptr};

void Say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  CancelToken* token = g_token.load();
  if (token && token->CancelIfNotWriting()) {
    // Nothing has gone to the device, and the job can no longer begin
    // writing: the usual effect of Ctrl+C, at once.
    Say("\nvelmora-cli: stopped; nothing was written to the device.\n");
    ExitProcess(130);
  }
  const int count = ++g_interrupts;
  if (count == 1) {
    Say("\nvelmora-cli: the device is being written; stopping now may leave it partly written. "
        "Press Ctrl+C again to stop at the next block.\n");
  } else if (count == 2) {
    Say("\nvelmora-cli: stopping at the next block.\n");
    if (token) token->Cancel();
  }
  return TRUE;  // handled: the process goes on
}

std::atomic<int> g_presses{0};

BOOL WINAPI CountPress(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ++g_presses;
  return TRUE;
}

}  // namespace

InterruptCounter::InterruptCounter() {
  g_presses = 0;
  SetConsoleCtrlHandler(CountPress, TRUE);
}

InterruptCounter::~InterruptCounter() { SetConsoleCtrlHandler(CountPress, FALSE); }

int InterruptCounter::Count() const { return g_presses.load(); }

WriteGuard::WriteGuard(CancelToken& token) {
  g_interrupts = 0;
  g_token = &token;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

WriteGuard::~WriteGuard() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  g_token = nullptr;
}

}  // namespace velmora::cli
