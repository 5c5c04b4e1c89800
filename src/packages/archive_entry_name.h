// Turning the path stored in an archive entry into a path inside the staging
// folder. Archives come from the network: no entry may land outside the folder.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Removes leading parts, repeatedly until none applies: a drive ("X:"), a
// "\" or "/", a "." followed by "\" or "/", everything up to and including
// the last "\..\", "\../", "/../" or "/..\", and a leading ".." followed by
// "\" or "/". Both separators then become "/", and "." and empty parts are
// dropped. A name that still holds a ".." part, or nothing, or a name with a
// zero byte, is unusable: the result is empty. A folder entry keeps its
// trailing "/".
std::string RelativeEntryName(std::string_view stored);

}  // namespace velmora
