/*
 * Names this machine and process, and probes another process id with the null signal, which checks
 * that it exists without disturbing it.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process_info.h"

namespace velmora {

std::string ThisMachineName() {
  char name[256] = {};
  std::string out;
  // One byte is held back so that a cut-off name still ends in zero.
  if (::gethostname(name, sizeof name - 1) == 0) {
    for (const char* c = name; *c && out.size() < 40; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == '_';
      if (plain) out += *c;
    }
  }
  return out.empty() ? "host" : out;
}

long ThisProcessId() { return static_cast<long>(::getpid()); }

bool ProcessRunning(long pid) {
  // To kill, zero and negative ids mean process groups.
  if (pid <= 0) return false;
  // EPERM: it runs, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace velmora
