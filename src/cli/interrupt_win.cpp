// Ctrl+C and Ctrl+Break on Windows come as console control events, handled
// on a thread of their own. Closing the console window, logging off and
// shutting down end the process whatever a handler does; they are left to
// the system.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "cli/interrupt.h"

namespace velmora::cli {
namespace {

std::atomic<int> g_interrupts{0};
// Set when Ctrl+C stopped a job before its first write.
std::atomic<bool> g_stopped{false};
// The token of the job being written; the handler runs on a thread of its own.
std::atomic<CancelToken*> g_token{nullptr};

void Say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A press after the stop: Ctrl+C's usual effect.
  if (g_stopped.load()) return FALSE;
  CancelToken* token = g_token.load();
  if (token && token->CancelIfNotWriting()) {
    // Nothing has gone to the device, and the job can no longer begin
    // writing: it ends at its next block and the program returns. Nothing
    // more is printed.
    g_stopped = true;
    Say("\nvelmora-cli: stopped; nothing was written to the device.\n");
    SilenceOutput();
    return TRUE;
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

int StopExitCode() { return g_stopped.load() ? 130 : 0; }

void SilenceOutput() {
  // The console's streams write to the console window themselves; a stream
  // in a failed state writes nothing. Redirected output goes through the C
  // library's descriptors.
  std::cout.setstate(std::ios::badbit);
  std::cerr.setstate(std::ios::badbit);
  std::fflush(stdout);
  std::fflush(stderr);
  const int nowhere = _open("NUL", _O_WRONLY);
  if (nowhere < 0) return;
  _dup2(nowhere, 1);
  _dup2(nowhere, 2);
  _close(nowhere);
}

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
