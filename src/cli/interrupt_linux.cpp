#include "cli/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace velmora::cli {
namespace {

std::atomic<int> g_interrupts{0};
// The signal that stopped a job before its first write; 0 while none has.
std::atomic<int> g_stopped_by{0};
// The token of the job being written; a signal handler can reach nothing else.
std::atomic<CancelToken*> g_token{nullptr};
struct sigaction g_old_int {};
struct sigaction g_old_term {};

void Say(const char* text) {
  // write() is what a signal handler may call; its result does not matter here.
  [[maybe_unused]] const auto ignored = ::write(2, text, std::strlen(text));
}

void OnInterrupt(int signal) {
  CancelToken* token = g_token.load();
  if (token && token->CancelIfNotWriting()) {
    // Nothing has gone to the device, and the job can no longer begin
    // writing: it ends at its next block and the program returns. Nothing
    // more is printed; a second press has the signal's usual effect.
    Say("\nvelmora-cli: stopped; nothing was written to the device.\n");
    SilenceOutput();
    g_stopped_by = signal;
    ::signal(signal, SIG_DFL);
    return;
  }
  const int count = ++g_interrupts;
  if (count == 1) {
    Say("\nvelmora-cli: the device is being written; stopping now may leave it partly written. "
        "Press Ctrl+C again to stop at the next block.\n");
  } else if (count == 2) {
    Say("\nvelmora-cli: stopping at the next block.\n");
    if (token) token->Cancel();
  }
}

std::atomic<int> g_presses{0};

void CountPress(int) { ++g_presses; }

}  // namespace

InterruptCounter::InterruptCounter() {
  g_presses = 0;
  struct sigaction action {};
  action.sa_handler = CountPress;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_old_int);
  ::sigaction(SIGTERM, &action, &g_old_term);
}

InterruptCounter::~InterruptCounter() {
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
}

int InterruptCounter::Count() const { return g_presses.load(); }

int StopExitCode() {
  const int signal = g_stopped_by.load();
  return signal == 0 ? 0 : 128 + signal;
}

void SilenceOutput() {
  // open, dup2 and close are what a signal handler may call.
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  ::dup2(nowhere, 1);
  ::dup2(nowhere, 2);
  ::close(nowhere);
}

WriteGuard::WriteGuard(CancelToken& token) {
  g_interrupts = 0;
  g_token = &token;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &g_old_int);
  ::sigaction(SIGTERM, &action, &g_old_term);
}

WriteGuard::~WriteGuard() {
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  g_token = nullptr;
}

}  // namespace velmora::cli
