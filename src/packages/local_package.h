// Choosing a package file on this computer: the name check against the
// connected model's pattern, and the handlers of "Открыть" and of the
// local-source radio button.
#pragma once

#include <string>

namespace velmora {

struct MainWindow;

// Name (without folder) and absolute path of the regular file found at a
// path; empty when nothing is there or it is not a regular file.
std::string GetFoundFileName(const std::string& path);
std::string GetFoundFilePath(const std::string& path);

struct PackageCheck {
  bool accepted = false;
  std::string name;  // the file's name, empty when no file was found
  std::string path;  // the file's absolute path
};

// The firmware job's rule: the file exists and its name matches the current
// model's prefix and pattern. A model without a prefix accepts nothing.
PackageCheck CheckPackageFile(const std::string& path);

void OnOpenPackage(MainWindow& window);  // button 1005 "Открыть"
void OnSourceLocal(MainWindow& window);  // radio 1017

}  // namespace velmora
