#include "engine/service_commands.h"

#include "app/main_window.h"
#include "engine/data_erase.h"
#include "engine/update_worker.h"
#include "versions/flash_dump.h"

namespace velmora {

void OnServiceRead(MainWindow& window) { DumpDataArea(kReadFlashName, &window.port); }

void OnServiceErase(MainWindow& window) {
  if (g_bWorkerRunning) return;
  EraseDataMemory(&window.port);
}

}  // namespace velmora
