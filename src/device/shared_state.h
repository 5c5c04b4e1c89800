// What the program knows about the connected device and the job the user
// chose: process-wide state written by the scan, the window and the worker.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace velmora {

struct DeviceIdentity {
  std::int8_t nModel = 0;             // model code 1..23; 0 = no device yet
  std::uint8_t nDataLayout = 0xFF;    // models 3 and 4: data layout 0, 1 or 2; 0xFF unknown
  std::int8_t bOldHardware = 0;       // 1 = a device of the old type
  std::array<std::uint8_t, 4> abFwVersion{0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 4> abVoiceVersion{0xFF, 0xFF, 0xFF, 0xFF};
  std::array<char, 8> acDbVersion{'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
  std::array<std::uint8_t, 4> abSigVersion{0xFF, 0xFF, 0xFF, 0xFF};
};

// Job modes of the update worker.
inline constexpr int JOB_FIRMWARE = 0;
inline constexpr int JOB_VOICE = 1;
inline constexpr int JOB_DATABASE = 2;
inline constexpr int JOB_SIGNATURE = 3;
inline constexpr int JOB_MENU = 5;
inline constexpr int JOB_MENU_DATA = 6;

extern DeviceIdentity g_Device;
extern std::atomic<int> g_nDeviceDrive;
extern std::atomic<int> g_bDeviceFound;
extern std::atomic<int> g_nJob;
extern std::atomic<int> g_bMenuMode;
extern std::atomic<int> g_bPackageReady;
extern std::string g_strFwDumpPath;
extern std::string g_strDataDumpPath;

void ResetDeviceIdentity();
// Everything above back to its start value; for tests and for a new run of a command.
void ResetSharedState();

// A version group whose bytes are all 0xFF is missing.
bool IsMissing(const std::array<std::uint8_t, 4>& version);
bool IsMissing(const std::array<char, 8>& version);
// "v%d%d.%d%d", or "Ошибка соединения!!" when missing.
std::string FormatVersion(const std::array<std::uint8_t, 4>& version);
// "v%c.%c %c%c%c%c%c%c", or "Ошибка соединения!!" when missing; a byte that
// is no printable ASCII shows as U+FFFD.
std::string FormatDbVersion(const std::array<char, 8>& version);
// The four version bytes as a big-endian number, for threshold comparisons.
std::uint32_t VersionNumber(const std::array<std::uint8_t, 4>& version);

}  // namespace velmora
