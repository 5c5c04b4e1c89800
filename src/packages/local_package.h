// Choosing a package file on this computer: the name check against the
// connected model's pattern.
#pragma once

#include <string>

namespace velmora {

// Name (without folder) and absolute path of the regular file found at a
// path; empty when nothing is there or it is not a regular file.
std::string GetFoundFileName(const std::string& path);
std::string GetFoundFilePath(const std::string& path);

struct PackageCheck {
  bool accepted = false;
  std::string name;  // the file's name, empty when no file was found
  std::string path;  // the file's absolute path
};

// The firmware job's rule: the file exists, is a regular file, and its name
// matches the model's prefix and pattern. A model without a prefix accepts nothing.
PackageCheck CheckPackageFile(int model, const std::string& path);

}  // namespace velmora
