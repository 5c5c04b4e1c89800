#include "device/scsi_backend.h"

#include <atomic>
#include <mutex>

namespace velmora {
namespace {

std::mutex g_backend_mutex;
std::shared_ptr<PassThroughBackend> g_backend;
std::atomic<bool> g_access_denied{false};
std::atomic<unsigned> g_command_timeout{kCommandTimeoutSeconds};

}  // namespace

std::shared_ptr<PassThroughBackend> CurrentBackend() {
  std::lock_guard lock(g_backend_mutex);
  if (!g_backend) g_backend = MakeHostBackend();
  return g_backend;
}

void SetBackend(std::shared_ptr<PassThroughBackend> backend) {
  std::lock_guard lock(g_backend_mutex);
  g_backend = std::move(backend);
}

bool SetCommandTimeoutSeconds(unsigned seconds) {
  if (seconds < kMinCommandTimeoutSeconds || seconds > kMaxCommandTimeoutSeconds) return false;
  g_command_timeout.store(seconds);
  return true;
}

unsigned CommandTimeoutSeconds() { return g_command_timeout.load(); }

bool AccessDeniedSeen() { return g_access_denied.load(); }
void NoteAccessDenied() { g_access_denied.store(true); }
void ClearAccessDenied() { g_access_denied.store(false); }

}  // namespace velmora
