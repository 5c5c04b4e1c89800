// The main window's set-up, its data-choice handlers and the per-model set-up
// that the device scan calls.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

struct MainWindow;
class WindowPort;

// The window's state when it opens (before the scan starts).
void InitMainWindow(MainWindow& window);
void OnFullUpdateChoice(MainWindow& window);  // radio 1015
void OnMenuChoice(MainWindow& window);        // radio 1019
void SetupVoiceList(WindowPort& port, std::uint8_t model);
void LockLocalSource(WindowPort& port, int lock);  // 1 locks radio 1017
void OnRevealService(MainWindow& window);          // Ctrl+A
// Deletes the five temporary files of the work folder.
void RemoveTemporaryFiles(const std::string& work_folder);
// When the window closes: the session's own folder goes. Esc, "End" and the
// close box keep the signature read-back in the work folder; Enter keeps
// every dump and read-back there (the window's OK never cleared them away).
void EndWindowFiles(MainWindow& window, bool keep_dumps);
// Esc, "End", Enter and the close box ask this first. While a job writes to
// the device the window must not go (the device would be left half written):
// it says so and stays. A job that has not begun writing is stopped here, so
// that it never does (the window then goes once it has ended). True otherwise.
bool MayCloseMainWindow(MainWindow& window);

}  // namespace velmora
