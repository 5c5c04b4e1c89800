#include "engine/job_stop.h"

#include <atomic>

namespace velmora {
namespace {

// Set from a signal handler: a lock-free atomic is all such a handler may touch.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestJobStop() { g_stop.store(true); }
bool JobStopRequested() { return g_stop.load(); }
void ClearJobStop() { g_stop.store(false); }

}  // namespace velmora
