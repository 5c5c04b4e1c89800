// The lock of a virtual device's image folder. A process that has the
// device open holds it, as the sg driver's O_EXCL holds a real device for
// one opener: a second program on the same image folder finds the device
// busy until the first lets it go. The lock file also counts how often the
// device has been taken, so that a program that took it after another one
// knows its copy of the memories may be old and reads them afresh.
//
// The lock belongs to the open file, not the process (flock; LockFileEx on
// Windows), and the system lets it go when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::sim {

inline constexpr const char* kImageLockFile = "device.lock";

class ImageLock {
 public:
  enum class Result { kHeld, kBusy, kFailed };

  // The lock file (made 0600 when missing) is opened by the first Take().
  explicit ImageLock(std::string path);
  ~ImageLock();
  ImageLock(const ImageLock&) = delete;
  ImageLock& operator=(const ImageLock&) = delete;

  // Takes the lock without waiting: kBusy while another holder keeps it,
  // kFailed (Problem() says why) when the file cannot be opened or locked.
  Result Take();
  // While held: how often the device has been taken (0 for a new file), and
  // setting it; false when the file could not be written.
  std::uint64_t Count();
  bool SetCount(std::uint64_t count);
  // Lets the lock go; the file stays open for the next Take().
  void Give();
  bool Held() const { return held_; }
  const std::string& Problem() const { return problem_; }

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
  bool held_ = false;
  std::string problem_;
};

}  // namespace velmora::sim
