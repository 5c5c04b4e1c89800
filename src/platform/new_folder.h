// Folders the program makes for itself (the staging folder): made new, for
// the running user alone, never taken over from what stood at the name.
#pragma once

#include <string>

namespace velmora {

// Creates exactly this folder; false when anything is already at the name
// or it cannot be made, with the system's reason in *why.
bool CreateOwnFolder(const std::string& path, std::string* why = nullptr);

// Creates a new folder named prefix + six random characters and answers its
// name; empty when none can be made.
std::string CreateUniqueFolder(const std::string& prefix);

}  // namespace velmora
