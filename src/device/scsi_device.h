// CScsiDevice: one handle on the device's disk, and the three command blocks
// it understands (device/protocol.h): identify, read one 1024-byte block,
// write one block. The object owns its handle: it is closed when the object
// goes, so an opened device needs no close on any path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "device/protocol.h"
#include "device/scsi_backend.h"

namespace velmora {

struct DeviceIdentity;
class CancelToken;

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
  CScsiDevice(CScsiDevice&& other) noexcept;
  CScsiDevice& operator=(CScsiDevice&& other) noexcept;

  // The drive Open() without argument opens.
  void SetDrive(int drive);
  int Drive() const { return m_nDrive; }
  // 1 when the drive opened, else 0. An open handle is closed first.
  [[nodiscard]] int Open(int drive);
  [[nodiscard]] int Open();
  // Closes the handle; result 0.
  int Close();
  bool IsOpen() const { return m_hDevice != kInvalidHandle; }

  // Each sends one command; 1 on success, else 0. Buffers are 1024 bytes.
  [[nodiscard]] int Inquiry(std::span<std::uint8_t> buffer);
  [[nodiscard]] int ReadBlock(std::span<std::uint8_t> buffer, std::uint8_t area,
                              std::uint32_t address);
  // ReadBlock tried up to kReadAttempts times: the read every copy of device
  // memory uses. 1 once a try succeeded, else 0. A stop (when given) ends the
  // tries early.
  [[nodiscard]] int ReadBlockWithRetries(std::span<std::uint8_t> buffer, std::uint8_t area,
                                         std::uint32_t address, const CancelToken* stop = nullptr);
  [[nodiscard]] int WriteBlock(std::span<const std::uint8_t> buffer, std::uint8_t area,
                               std::uint32_t address);

  // What went wrong with the last command that failed (kind kNone while none
  // has): kept until another fails, so a job can say why it stopped.
  const DeviceErrorInfo& LastError() const { return m_lastError; }

  // Probes drive N with identify; 1 when it answers as the device, with the
  // model code and versions of the answer recorded in `identity`.
  [[nodiscard]] int Identify(int drive, DeviceIdentity& identity);

 private:
  [[nodiscard]] int Send(const Cdb& cdb, std::span<std::uint8_t> buffer, DataDirection direction);
  void CloseHandle();

  int m_nDrive;
  int m_nBlockSize;
  PassThroughHandle m_hDevice;
  std::shared_ptr<PassThroughBackend> m_backend;
  DeviceErrorInfo m_lastError;
};

}  // namespace velmora
