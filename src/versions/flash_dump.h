// Copies device memory, block by block, into files in the work folder. A
// block that cannot be read is retried; if it still fails, its place in the
// file holds 0xFF and the range is recorded as untrusted (dump_integrity.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class WindowPort;

// Dump files.
inline constexpr const char* kFwDumpName = "TempFwData.bin";
inline constexpr const char* kDataDumpName = "TempImageData.bin";
inline constexpr const char* kReadFlashName = "ReadFlashData.bin";
inline constexpr const char* kVerifyFwName = "VerifyFwData.bin";
inline constexpr const char* kVerifyImageName = "VerifyImage.bin";
inline constexpr const char* kVerifyDbName = "VerifyDb.bin";
inline constexpr const char* kVerifySignatureName = "VerifySignature.bin";

// By the model code of g_Device.
std::uint32_t GetFirmwareAreaSize();
std::uint32_t GetDataAreaSize();

// Each returns the full path (work folder + name), whatever happened.
std::string DumpFirmwareArea(const std::string& file_name);
// Shows the text (by default "Проверка версии ПО.."), the progress and
// "готов" on the status element of the device's drive slot, when port is
// given and the drive holds one.
std::string DumpDataArea(const std::string& file_name, WindowPort* port,
                         std::string_view text = {});
// [start, start + length) rounded up to whole blocks; length 0 copies one block.
std::string DumpDataRange(const std::string& file_name, std::uint32_t start, std::int32_t length);

}  // namespace velmora
