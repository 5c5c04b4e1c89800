// The window's device search: probes drives 0..25 once a second until one
// answers as the device, identifies it into a session of the window, shows it
// and parks.
#pragma once

namespace velmora {

struct MainWindow;

// The thread procedure; runs until the process ends (or, in tests, until
// StopDiscovery releases the park).
void DiscoveryThread(MainWindow& window);
// Starts DiscoveryThread on a thread of its own (detached).
void StartDiscoveryThread(MainWindow& window);
// Ends a search or a park early (tests, and a window that closes).
void StopDiscovery(MainWindow& window);

}  // namespace velmora
