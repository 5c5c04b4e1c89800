// Which machine and process this is, and whether a process of this machine
// still runs: what tells a folder left behind by a program that ended without
// clearing up (killed, powered off) from one that is still in use.
#pragma once

#include <string>

namespace velmora {

// The machine's name, reduced to letters, digits, '.', '-' and '_' (at most
// 40 of them) so that it can stand in a file name; "host" when it has none.
std::string ThisMachineName();
long ThisProcessId();
// False only when no process with this id runs on this machine.
bool ProcessRunning(long pid);

}  // namespace velmora
