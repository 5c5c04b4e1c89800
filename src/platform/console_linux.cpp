/*
 * Gives ConsoleSetup empty ends, as a Linux terminal needs no setup.
 */
#include "platform/console.h"

namespace velmora {

ConsoleSetup::ConsoleSetup() {}
ConsoleSetup::~ConsoleSetup() {}

}  // namespace velmora
