// Files the program reads that it did not write itself (a recording, a
// package, a file in the work folder): opened only when they are regular
// files. Opening a FIFO to read waits until someone writes into it, which may
// be never, and a device node never ends; neither is ever waited on, and
// whether it is a regular file is decided on the file opened, not on a name
// that could be changed in between.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/result.h"

namespace velmora {

// A regular file opened to read: the caller closes `file`.
struct OpenedFile {
  std::FILE* file = nullptr;
  std::uint64_t size = 0;  // at the moment of opening
};

// Opens the file at `path` (a link is followed) for reading in binary mode.
// The reason when it cannot be opened or is not a regular file ("not a
// regular file", "a folder" or the system's reason).
[[nodiscard]] Result<OpenedFile> OpenRegularFile(const std::string& path);

}  // namespace velmora
