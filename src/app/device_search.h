// The window's device search: probes drives 0..25 once a second until one
// answers as the device, identifies it into a session of the window, shows it
// and parks.
#pragma once

#include <stop_token>

namespace velmora {

struct MainWindow;

// The thread procedure; runs until `stop` is asked for. Its pauses (the
// one-second round, the udev wake-up) end at once on the stop, and so does
// the reading of the device's memory (at the next block).
void DiscoveryThread(MainWindow& window, std::stop_token stop);
// Starts DiscoveryThread on the window's search thread (MainWindow::
// search_thread), after stopping a search that runs; nothing once the
// window's threads are stopped.
void StartDiscoveryThread(MainWindow& window);
// Stops the search and joins its thread (tests; a closing window stops it
// with the others, StopWindowThreads).
void StopDiscovery(MainWindow& window);

}  // namespace velmora
