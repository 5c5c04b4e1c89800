// The two service buttons that Ctrl+A reveals: READ copies the whole data
// memory into "ReadFlashData.bin", ERASE overwrites it with 0xFF. Both run on
// the worker thread, as the other jobs do, so the window stays responsive,
// and neither starts while another job runs.
#pragma once

namespace velmora {

struct MainWindow;
class WindowPort;

void OnServiceRead(MainWindow& window);  // button 1053 "READ"
// Button 1054 "ERASE": asks first, since it overwrites voice, database and
// settings. Afterwards the version fields no longer show what was erased,
// and the data dump no longer counts as the device's memory.
void OnServiceErase(MainWindow& window);

// Enables or disables READ and ERASE together. They are disabled while a job
// runs (they would be refused: one job at a time) and while the search
// identifies the device (they would wait for it and run later).
void EnableServiceCommands(WindowPort& port, bool enabled);

}  // namespace velmora
