// The message box the window shows once a job has ended well: which one, as
// a code ShowResultMessage (update_worker.h) turns into its text. Codes 0 and
// 1 come from the server download (MessageCodeOf); a full update gives one of
// those below.
#pragma once

namespace velmora {

struct UpdateResult;

inline constexpr int kMessageNone = 0;  // a full update that shows no message
inline constexpr int kMessageFirmwareUpdated = 3;
inline constexpr int kMessageDatabaseUpdated = 4;

// The message of a full update: the firmware's when the firmware was written
// and read back equal, otherwise the database's when that was; none when the
// job was refused, abandoned or stopped, or any component failed.
int FullUpdateMessage(const UpdateResult& result);

}  // namespace velmora
