// Copies a session's device memory, block by block, into files of the
// session's own folder (READ's copy into the work folder). A block that cannot be read is retried; if it still fails, its place
// in the file holds 0xFF and the range is recorded as untrusted in the
// session (dump_integrity.h).
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

class CancelToken;
class DeviceSession;
class JobObserver;

// Dump files.
inline constexpr const char* kFwDumpName = "TempFwData.bin";
inline constexpr const char* kDataDumpName = "TempImageData.bin";
inline constexpr const char* kReadFlashName = "ReadFlashData.bin";
inline constexpr const char* kVerifyFwName = "VerifyFwData.bin";
inline constexpr const char* kVerifyImageName = "VerifyImage.bin";
inline constexpr const char* kVerifyDbName = "VerifyDb.bin";
inline constexpr const char* kVerifySignatureName = "VerifySignature.bin";
// A component of the package about to be written, staged apart from the dumps.
inline constexpr const char* kStagedFwName = "StagedFwData.bin";
inline constexpr const char* kStagedVoiceName = "StagedImage.bin";
inline constexpr const char* kStagedDbName = "StagedDb.bin";
inline constexpr const char* kStagedSignatureName = "StagedSignature.bin";

// Where a dump of that name lies: READ's copy in the work folder, every other
// dump and read-back in the session's own folder.
std::string DumpPath(const DeviceSession& session, const std::string& file_name);

// By the model code of the session's identity.
std::uint32_t GetFirmwareAreaSize(const DeviceSession& session);
std::uint32_t GetDataAreaSize(const DeviceSession& session);

struct DumpOutcome {
  std::string path;          // work folder + name, whatever happened
  bool device_lost = false;  // the device stopped answering in the middle
  bool stopped = false;      // the token asked for a stop: no file was made
};

// `stop`, when given, is looked at before every block: a stop ends the copy
// there, the file is not made (what lay at its name stays), and its whole
// range is recorded as untrusted. For reads before a job's first write, which
// a stop ends at once (the job then writes nothing).

// Each returns the full path (work folder + name), whatever happened.
std::string DumpFirmwareArea(DeviceSession& session, const std::string& file_name,
                             const CancelToken* stop = nullptr);
// Reports Stage::kReading of Component::kDataMemory, then one progress event
// per block, then ends the component (STEP_FAILED with "Ошибка соединения!!"
// when the device stopped answering, without a text when stopped).
DumpOutcome DumpDataArea(DeviceSession& session, const std::string& file_name,
                         JobObserver& observer, const CancelToken* stop = nullptr);
// [start, start + length) rounded up to whole blocks; length 0 copies one block.
std::string DumpDataRange(DeviceSession& session, const std::string& file_name, std::uint32_t start,
                          std::int32_t length);

}  // namespace velmora
