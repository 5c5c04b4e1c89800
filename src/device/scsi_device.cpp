#include "device/scsi_device.h"

#include <algorithm>
#include <cstring>

#include "device/device_identity.h"
#include "device/identify_answer.h"

namespace velmora {
namespace {

Cdb BuildBlockCdb(std::uint8_t opcode, std::uint8_t area, std::uint32_t address) {
  const std::uint32_t block = address / kBlockSize;
  return Cdb{opcode,
             area,
             static_cast<std::uint8_t>(block >> 24),
             static_cast<std::uint8_t>(block >> 16),
             static_cast<std::uint8_t>(block >> 8),
             static_cast<std::uint8_t>(block),
             0,
             0,
             0x01,
             0,
             0,
             0};
}

}  // namespace

Cdb BuildIdentifyCdb() { return Cdb{0x12, 0x00, 0x80, 0x00, 0x88, 0, 0, 0, 0, 0, 0, 0}; }
Cdb BuildReadCdb(std::uint8_t area, std::uint32_t address) {
  return BuildBlockCdb(0xC8, area, address);
}
Cdb BuildWriteCdb(std::uint8_t area, std::uint32_t address) {
  return BuildBlockCdb(0xCA, area, address);
}

CScsiDevice::CScsiDevice(std::shared_ptr<PassThroughBackend> backend)
    : m_nDrive(-1),
      m_nBlockSize(kBlockSize),
      m_hDevice(kInvalidHandle),
      m_backend(std::move(backend)) {}

CScsiDevice::CScsiDevice(std::shared_ptr<PassThroughBackend> backend, int drive)
    : CScsiDevice(std::move(backend)) {
  m_nDrive = drive;
}

CScsiDevice::~CScsiDevice() {
  // A handle still open here would leak.
  CloseHandle();
}

void CScsiDevice::SetDrive(int drive) { m_nDrive = drive; }

int CScsiDevice::Open(int drive) {
  CloseHandle();
  if (!m_backend) return 0;
  m_hDevice = m_backend->Open(drive);
  return m_hDevice != kInvalidHandle ? 1 : 0;
}

int CScsiDevice::Open() { return Open(m_nDrive); }

int CScsiDevice::Close() {
  CloseHandle();
  return 0;
}

void CScsiDevice::CloseHandle() {
  if (m_hDevice != kInvalidHandle && m_backend) m_backend->Close(m_hDevice);
  m_hDevice = kInvalidHandle;
}

int CScsiDevice::Send(const Cdb& cdb, std::span<std::uint8_t> buffer, DataDirection direction) {
  if (m_hDevice == kInvalidHandle || !m_backend) return 0;
  if (buffer.size() < static_cast<std::size_t>(m_nBlockSize)) return 0;
  return m_backend->Execute(m_hDevice, cdb, buffer.first(m_nBlockSize), direction,
                            m_backend->CommandTimeout())
             ? 1
             : 0;
}

int CScsiDevice::Inquiry(std::span<std::uint8_t> buffer) {
  return Send(BuildIdentifyCdb(), buffer, DataDirection::kIn);
}

int CScsiDevice::ReadBlock(std::span<std::uint8_t> buffer, std::uint8_t area,
                           std::uint32_t address) {
  return Send(BuildReadCdb(area, address), buffer, DataDirection::kIn);
}

int CScsiDevice::WriteBlock(std::span<const std::uint8_t> buffer, std::uint8_t area,
                            std::uint32_t address) {
  if (buffer.size() < static_cast<std::size_t>(m_nBlockSize)) return 0;
  // The backend takes a mutable span for both directions; a write only reads it.
  std::span<std::uint8_t> data(const_cast<std::uint8_t*>(buffer.data()), buffer.size());
  return Send(BuildWriteCdb(area, address), data, DataDirection::kOut);
}

int CScsiDevice::Identify(int drive, DeviceIdentity& identity) {
  std::array<std::uint8_t, kBlockSize> answer{};
  if (!Open(drive)) return 0;
  int result = 0;
  if (Inquiry(answer) && IdentifyAnswerHasSignature(answer)) {
    ApplyIdentifyAnswer(answer, identity);
    result = 1;
  }
  CloseHandle();
  return result;
}

}  // namespace velmora
