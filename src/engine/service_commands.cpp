#include "engine/service_commands.h"

#include "app/main_window.h"
#include "device/model_catalogue.h"
#include "device/shared_state.h"
#include "engine/data_erase.h"
#include "engine/update_worker.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"
#include "versions/dump_integrity.h"
#include "versions/flash_dump.h"

namespace velmora {

void OnServiceRead(MainWindow& window) {
  StartWorker([&window] { DumpDataArea(kReadFlashName, &window.port, txt::kReadingMemory); });
}

void OnServiceErase(MainWindow& window) {
  if (g_bWorkerRunning) return;
  WindowPort& port = window.port;
  if (!port.AskOkCancel(txt::kEraseQuestion, txt::kMainCaption)) return;
  StartWorker([&window] {
    WindowPort& port = window.port;
    port.StatusSetPos(0, 0);
    port.StatusSetText(0, txt::kErasingMemory);
    const int result = EraseDataMemory(&port);
    // Whatever was reached, the data memory is no longer what the dump and
    // the fields show: a later update must compare against nothing there.
    if (!g_strDataDumpPath.empty()) {
      MarkRangeUntrusted(g_strDataDumpPath, 0, ModelFor(g_Device.nModel).data_area_size);
    }
    port.SetText(IDC_INSTALLED_VOICE, txt::kTwelveSpaces);
    port.SetText(IDC_INSTALLED_DB, txt::kTwelveSpaces);
    if (window.m_bServiceMode) port.SetText(IDC_SERVICE_SIG_VERSION, txt::kTwelveSpaces);
    if (result == 0) port.StatusSetText(0, txt::kReady);
  });
}

}  // namespace velmora
