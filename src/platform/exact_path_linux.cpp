// Linux takes every name as it is.
#include <unistd.h>

#include "platform/exact_path.h"

namespace velmora {

std::string ExactPath(const std::string& path) { return path; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

}  // namespace velmora
