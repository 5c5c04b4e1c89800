// The device search: probes drives 0..25 once a second until one answers as
// the device, identifies it, shows it in the main window and parks.
#pragma once

namespace velmora {

struct MainWindow;

// The thread procedure; runs until the process ends (or, in tests, until
// StopDiscovery releases the park).
void DiscoveryThread(MainWindow& window);
// Starts DiscoveryThread on a thread of its own (detached).
void StartDiscoveryThread(MainWindow& window);
// Ends a search or a park early (tests, and a window that closes).
void StopDiscovery();

}  // namespace velmora
