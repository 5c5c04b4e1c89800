// The main window's set-up, its data-choice handlers and the per-model set-up
// that the device scan calls.
#pragma once

#include <cstdint>

namespace velmora {

struct MainWindow;
class WindowPort;

// The window's state when it opens (before the scan starts).
void InitMainWindow(MainWindow& window);
void OnFullUpdateChoice(MainWindow& window);   // radio 1015
void OnMenuChoice(MainWindow& window);         // radio 1019
void SetupVoiceList(WindowPort& port, std::uint8_t model);
void LockLocalSource(WindowPort& port, int lock);  // 1 locks radio 1017
void OnRevealService(MainWindow& window);      // Ctrl+A
// Deletes the five temporary files of the work folder.
void RemoveTemporaryFiles();

}  // namespace velmora
