// CScsiDevice: one handle on the device's disk, and the three command blocks
// it understands: identify, read one 1024-byte block, write one block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "device/scsi_backend.h"

namespace velmora {

// Memory areas, the second byte of the read and write command blocks.
inline constexpr std::uint8_t AREA_FIRMWARE = 0;  // firmware memory from 0x08000000
inline constexpr std::uint8_t AREA_DATA = 1;      // data memory from 0
inline constexpr std::uint8_t AREA_SETTINGS = 2;  // menu settings block at 0x08080400

inline constexpr int kBlockSize = 1024;

using Cdb = std::array<std::uint8_t, kCdbLength>;

Cdb BuildIdentifyCdb();
Cdb BuildReadCdb(std::uint8_t area, std::uint32_t address);
Cdb BuildWriteCdb(std::uint8_t area, std::uint32_t address);

struct DeviceIdentity;

// One handle on a drive through a backend. Whoever talks to the device builds
// one, uses it from one thread and drops it at the end; objects are never
// shared between threads.
class CScsiDevice {
 public:
  explicit CScsiDevice(std::shared_ptr<PassThroughBackend> backend);
  // The same with the drive set (SetDrive).
  CScsiDevice(std::shared_ptr<PassThroughBackend> backend, int drive);
  ~CScsiDevice();
  CScsiDevice(const CScsiDevice&) = delete;
  CScsiDevice& operator=(const CScsiDevice&) = delete;

  // The drive Open() without argument opens.
  void SetDrive(int drive);
  int Drive() const { return m_nDrive; }
  // 1 when the drive opened, else 0. An open handle is closed first.
  int Open(int drive);
  int Open();
  // Closes the handle; result 0.
  int Close();
  bool IsOpen() const { return m_hDevice != kInvalidHandle; }

  // Each sends one command; 1 on success, else 0. Buffers are 1024 bytes.
  int Inquiry(std::span<std::uint8_t> buffer);
  int ReadBlock(std::span<std::uint8_t> buffer, std::uint8_t area, std::uint32_t address);
  int WriteBlock(std::span<const std::uint8_t> buffer, std::uint8_t area, std::uint32_t address);

  // Probes drive N with identify; 1 when it answers as the device, with the
  // model code and versions of the answer recorded in `identity`.
  int Identify(int drive, DeviceIdentity& identity);

 private:
  int Send(const Cdb& cdb, std::span<std::uint8_t> buffer, DataDirection direction);
  void CloseHandle();

  int m_nDrive;
  int m_nBlockSize;
  PassThroughHandle m_hDevice;
  std::shared_ptr<PassThroughBackend> m_backend;
};

}  // namespace velmora
