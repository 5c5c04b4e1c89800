/*
 * Sends identify, read and write commands to one drive through a pass-through backend and owns the
 * handle they need. Open must succeed first; each command then builds its command block and goes
 * through Send, which checks handle and buffer, runs the backend with its current timeout and
 * records a failure in m_lastError. CloseHandle is the one place that gives the handle back, and
 * reopening, move assignment and destruction go through it.
 */
#include "device/scsi_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/device_identity.h"
#include "device/identify_answer.h"
#include "device/job_events.h"

namespace velmora {

CScsiDevice::CScsiDevice(std::shared_ptr<PassThroughBackend> backend)
    : m_nDrive(-1),
      m_nBlockSize(kBlockSize),
      m_hDevice(kInvalidHandle),
      m_backend(std::move(backend)) {}

CScsiDevice::CScsiDevice(std::shared_ptr<PassThroughBackend> backend, int drive)
    : CScsiDevice(std::move(backend)) {
  m_nDrive = drive;
}

// Taking the handle out of other leaves it closed, so its destructor does not close the same
// handle a second time. The backend pointer is copied, so other can still be opened again.
CScsiDevice::CScsiDevice(CScsiDevice&& other) noexcept
    : m_nDrive(other.m_nDrive),
      m_nBlockSize(other.m_nBlockSize),
      m_hDevice(std::exchange(other.m_hDevice, kInvalidHandle)),
      m_backend(other.m_backend),
      m_lastError(other.m_lastError) {}

CScsiDevice& CScsiDevice::operator=(CScsiDevice&& other) noexcept {
  if (this != &other) {
    // Must come before m_backend is replaced: the old handle belongs to the old backend.
    CloseHandle();
    m_nDrive = other.m_nDrive;
    m_nBlockSize = other.m_nBlockSize;
    m_hDevice = std::exchange(other.m_hDevice, kInvalidHandle);
    m_backend = other.m_backend;
    m_lastError = other.m_lastError;
  }
  return *this;
}

CScsiDevice::~CScsiDevice() {
  // A handle still open here would leak.
  CloseHandle();
}

void CScsiDevice::SetDrive(int drive) { m_nDrive = drive; }

// m_nDrive stays as it was, so a later Open() without argument goes to the drive set before, not
// to this one.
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
  // Reset so that a second call does nothing.
  m_hDevice = kInvalidHandle;
}

int CScsiDevice::Send(const Cdb& cdb, std::span<std::uint8_t> buffer, DataDirection direction) {
  if (m_hDevice == kInvalidHandle || !m_backend) {
    m_lastError = {DeviceErrorKind::kGone, 0, "the drive did not open"};
    return 0;
  }
  if (buffer.size() < static_cast<std::size_t>(m_nBlockSize)) {
    m_lastError = {DeviceErrorKind::kShortTransfer, 0, "the buffer is shorter than a block"};
    return 0;
  }
  DeviceErrorInfo error;
  if (m_backend->Execute(m_hDevice, cdb, buffer.first(m_nBlockSize), direction,
                         m_backend->CommandTimeout(), &error)) {
    return 1;
  }
  // A backend that failed without a word gave no answer as far as we know.
  if (error.kind == DeviceErrorKind::kNone) error.kind = DeviceErrorKind::kNoAnswer;
  // Success does not clear this: a read that fails once and then succeeds returns 1 while
  // LastError() still describes the first try.
  m_lastError = std::move(error);
  return 0;
}

int CScsiDevice::Inquiry(std::span<std::uint8_t> buffer) {
  return Send(BuildIdentifyCdb(), buffer, DataDirection::kIn);
}

int CScsiDevice::ReadBlock(std::span<std::uint8_t> buffer, std::uint8_t area,
                           std::uint32_t address) {
  return Send(BuildReadCdb(area, address), buffer, DataDirection::kIn);
}

int CScsiDevice::ReadBlockWithRetries(std::span<std::uint8_t> buffer, std::uint8_t area,
                                      std::uint32_t address, const CancelToken* stop) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    // Checked only between tries, so the first read goes out even when the stop is already set.
    if (attempt > 0 && stop && stop->Cancelled()) return 0;
    if (ReadBlock(buffer, area, address)) return 1;
  }
  return 0;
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
  // Another disk may answer the inquiry too, so identity is filled in only when the signature
  // matches.
  if (Inquiry(answer) && IdentifyAnswerHasSignature(answer)) {
    ApplyIdentifyAnswer(answer, identity);
    result = 1;
  }
  CloseHandle();
  return result;
}

}  // namespace velmora
