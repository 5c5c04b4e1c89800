// The package a job works from: the accepted file, the firmware field of its
// name (models 3 and 4 place the database by it) and, when this run's server
// download staged it, the folder it lies in. A value: the window keeps the
// one it accepted, a job takes a copy when it starts.
#pragma once

#include <array>
#include <string>

namespace velmora {

struct PackageChoice {
  std::string path;                // the accepted file, full path
  std::array<char, 4> fw_field{};  // the name's firmware characters (acPackageFwVersion)
  // The staging folder the server download made for the package; empty for a
  // file of the user's, whose folder is never removed.
  std::string staging_folder;
};

}  // namespace velmora
