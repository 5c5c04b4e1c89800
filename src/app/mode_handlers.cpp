#include "app/mode_handlers.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_window.h"
#include "app/window_port.h"
#include "device/device_session.h"
#include "device/model_catalogue.h"
#include "platform/utf8_path.h"
#include "res/engine_texts.h"
#include "res/resource.h"
#include "res/texts.h"

namespace velmora {
namespace {

// Fields that show twelve spaces until the scan, the package choice or a job fills them.
constexpr int kBlankedFields[] = {IDC_MODEL_NAME,      IDC_INSTALLED_FW,        IDC_INSTALLED_DB,
                                  IDC_INSTALLED_VOICE, IDC_SERVICE_SIG_VERSION, IDC_PACKAGE_FW,
                                  IDC_PACKAGE_VOICE,   IDC_PACKAGE_DB,          IDC_PACKAGE_SIG,
                                  IDC_RESULT_FW,       IDC_RESULT_VOICE,        IDC_RESULT_DB,
                                  IDC_RESULT_SIG};

// The service controls stay out of sight until Ctrl+A.
constexpr int kServiceControls[] = {IDC_SERVICE_FRAME, IDC_SERVICE_SIG_LABEL,
                                    IDC_SERVICE_SIG_VERSION, IDC_SERVICE_READ, IDC_SERVICE_ERASE};

// The dump and read-back files that closing the window clears away. The
// device-wide read of the service command and the signature read-back stay.
constexpr const char* kTemporaryFiles[] = {"TempFwData.bin", "TempImageData.bin",
                                           "VerifyFwData.bin", "VerifyDb.bin", "VerifyImage.bin"};

}  // namespace

void InitMainWindow(MainWindow& window) {
  WindowPort& port = window.port;
  for (int id : kServiceControls) port.Show(id, false);
  for (int id : {IDC_OPEN_PACKAGE, IDC_UPLOAD, IDC_MENU_SETTINGS}) port.Enable(id, false);
  for (int id : {IDC_RADIO_FULL_UPDATE, IDC_RADIO_MENU, IDC_CHECK_VERIFY}) port.Enable(id, false);
  window.m_bVerify = 1;
  for (int id : kBlankedFields) port.SetText(id, txt::kTwelveSpaces);
  port.Enable(IDC_SERVER_DOWNLOAD, false);
  port.Enable(IDC_VOICE_LIST, false);
  window.m_nSourceChoice = 0;
  window.m_nDataChoice = 0;
  window.m_strFilePath.clear();
  window.UpdateData(false);
}

void SetupVoiceList(WindowPort& port, std::uint8_t model) {
  // The code arrives as the device's unsigned byte; the catalogue keys on the signed code.
  const int code = static_cast<std::int8_t>(model);
  if (!HasVoiceList(code)) {
    port.Enable(IDC_VOICE_LIST, false);
    return;
  }
  const unsigned variants = ModelFor(code).voice_variants;
  port.ListClear(IDC_VOICE_LIST);
  for (int index = 0; index < 5; ++index) {
    if (variants & (1u << index)) port.ListAdd(IDC_VOICE_LIST, txt::kVoiceVariants[index], index);
  }
  port.ListSelect(IDC_VOICE_LIST, 0);
}

void LockLocalSource(WindowPort& port, int lock) { port.Enable(IDC_RADIO_SOURCE_LOCAL, lock != 1); }

void OnRevealService(MainWindow& window) {
  WindowPort& port = window.port;
  port.Show(IDC_SERVICE_FRAME, true);
  port.Show(IDC_SERVICE_SIG_LABEL, true);
  port.Show(IDC_SERVICE_SIG_VERSION, true);
  window.m_bServiceMode = 1;
  port.Show(IDC_SERVICE_READ, true);
  port.Show(IDC_SERVICE_ERASE, true);
}

bool MayCloseMainWindow(MainWindow& window) {
  if (!window.m_bWorkerRunning) return true;
  // A job that has not begun writing is stopped now: it writes nothing, and
  // the window goes once it has ended (at its next block).
  const auto cancel = window.JobCancel();
  if (cancel->CancelIfNotWriting() || (cancel->Cancelled() && !cancel->Writing())) return true;
  window.port.ShowMessage(txt::kJobRunning, txt::kMainCaption, MessageIcon::kNone);
  return false;
}

void EndWindowFiles(MainWindow& window, bool keep_dumps) {
  if (const auto session = window.Session()) {
    std::vector<std::string> kept{"VerifySignature.bin"};
    if (keep_dumps) kept.insert(kept.end(), std::begin(kTemporaryFiles), std::end(kTemporaryFiles));
    session->MoveFilesToWorkFolder(kept);
    session->RemoveFiles();
  }
  // Files of this name that earlier versions left in the work folder itself.
  if (!keep_dumps) RemoveTemporaryFiles(window.work_folder);
}

void RemoveTemporaryFiles(const std::string& work_folder) {
  // The files are made in the work folder, so that is where they are removed
  // from, whatever the current directory is.
  const std::filesystem::path folder = Utf8Path(work_folder);
  for (const char* name : kTemporaryFiles) {
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
  }
}

}  // namespace velmora
