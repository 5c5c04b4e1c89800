// Where each device's files go when one run serves several devices.
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The work folder of a device's files: the run's own (`work_folder`, ending
// in a separator) with one device, its subfolder "drive-N/" (made when
// missing, private to the user) when several take part. Nothing when the
// subfolder cannot be made or is not a folder of this user's own (a link, a
// file, another user's folder).
std::optional<std::string> DeviceWorkFolder(const std::string& work_folder, int drive,
                                            bool several);

}  // namespace velmora
