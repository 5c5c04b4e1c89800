// The folder of one device session's own files: the dumps it compares
// against and the read-backs of its writes. Several programs may share one
// work folder (the window and a `watch`, two terminals, two stations on a
// network folder); each session's files live apart under
// "sessions/<machine>-<process>-d<drive>-XXXXXX/" so that no run ever reads
// another's dump as its own device. The folder goes when the session ends;
// one left by a program that did not end normally goes at the next start.
#pragma once

#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* kSessionsFolderName = "sessions";

class SessionFolder {
 public:
  // Makes the folder below `work_folder` (ending in a separator). When it
  // cannot be made, Path() is empty and Problem() says why.
  SessionFolder(const std::string& work_folder, int drive);
  ~SessionFolder();
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  // Ending in a separator; empty when the folder could not be made.
  const std::string& Path() const { return path_; }
  const std::string& Problem() const { return problem_; }

  // Moves the named files that exist into `folder` (replacing what is there
  // under their names); the session folder itself still goes at the end.
  void MoveFilesTo(const std::string& folder, const std::vector<std::string>& names) const;
  // Removes the folder and everything in it now. Path() stays as it was, so
  // that a write still under way on another thread fails instead of landing
  // somewhere else.
  void Remove();

 private:
  std::string path_;
  std::string problem_;
  bool removed_ = false;
};

// Removes the session folders of this machine whose program no longer runs,
// in the work folder and in its per-drive folders (drive-N/), and the hidden
// half-written dumps earlier versions left in the work folder itself.
void RemoveStaleSessionFolders(const std::string& work_folder);

}  // namespace velmora
