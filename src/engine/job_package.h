// The package a running full update works from. The worker takes it once,
// when it starts, from the accepted package (g_strPackagePath and
// acPackageFwVersion): the window may accept another file while a job runs,
// and the comparisons, the pre-flight check and the database address must all
// speak of the same file.
#pragma once

#include <array>
#include <string>

namespace velmora {

struct JobPackage {
  std::string path;
  std::array<char, 4> fw_field{};  // the name's firmware field
  // The staging folder the server download of this run made for the package;
  // empty for a file of the user's, whose folder is never removed.
  std::string staging_folder;
};

// Written by the worker when it starts (one worker at a time), read by the steps.
extern JobPackage g_JobPackage;

// Copies the accepted package into g_JobPackage.
void TakeJobPackage();

}  // namespace velmora
