// The two service buttons that Ctrl+A reveals: READ copies the whole data
// memory into "ReadFlashData.bin", ERASE overwrites it with 0xFF. Both run on
// the UI thread and keep it until they are done.
#pragma once

namespace velmora {

struct MainWindow;

void OnServiceRead(MainWindow& window);  // button 1053 "READ"
// Button 1054 "ERASE"; does nothing while an update worker runs, so that the
// device is never written from two threads.
void OnServiceErase(MainWindow& window);

}  // namespace velmora
