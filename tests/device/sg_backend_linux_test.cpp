/*
 * Checks the sg pass-through backend without touching a real node. SgBackend takes its open,
 * ioctl, close and vendor lookup as callables, and FakeSg supplies all four. A test sets the
 * fake's answers, drives Open, Execute and Close on a backend made from it, then compares what the
 * fake recorded with what the backend returned or remembers about busy and refused nodes. Answers
 * are looked up at the moment of each call, so a test may change them between two opens.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <scsi/sg.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "device/scsi_device.h"
#include "device/sg_backend_linux.h"

namespace velmora {
namespace {

// Records the request of each ioctl and answers as the test says.
struct FakeSg {
  std::string opened_path;
  int opened_flags = 0;
  int opens = 0;
  int open_errno = 0;
  // Header copies are shallow: their pointers still lead to the caller's memory. The command bytes
  // are therefore copied into cdbs during the call, as the pointer need not outlive it.
  std::vector<sg_io_hdr> requests;
  std::vector<std::vector<std::uint8_t>> cdbs;
  int ioctl_result = 0;
  int ioctl_errno = 0;
  unsigned char status = 0;
  unsigned short host_status = 0;
  unsigned short driver_status = 0;
  int resid = 0;
  std::vector<std::uint8_t> sense;  // what the device sends back with a check condition
  std::vector<int> closed;
  std::string vendor = "Firmware";

  // The callables capture this, so the fake must outlive the backend and must not be moved while
  // one is in use.
  SgBackend Backend() {
    return SgBackend(
        [this](const char* path, int flags) {
          opened_path = path;
          opened_flags = flags;
          ++opens;
          // The attempt is recorded before this check, so opens counts failed opens too.
          if (open_errno) {
            errno = open_errno;
            return -1;
          }
          // Any path gets the same descriptor, so 42 alone cannot show which node was opened or
          // whether it was shared; opened_path and opens do that.
          return 42;
        },
        [this](int fd, sg_io_hdr* r) {
          requests.push_back(*r);
          cdbs.emplace_back(r->cmdp, r->cmdp + r->cmd_len);
          // A failed ioctl leaves the status fields and the sense buffer as the backend prepared
          // them; only errno carries the reason.
          if (ioctl_result < 0) {
            errno = ioctl_errno;
            return -1;
          }
          r->status = status;
          // The masked form is the SCSI status without its lowest bit: check condition 0x02
          // becomes 1.
          r->masked_status = status >> 1;
          r->host_status = host_status;
          r->driver_status = driver_status;
          r->resid = resid;
          // Clipped to the room the backend offers, as the driver does: 14 sense bytes into a
          // 32-byte buffer write 14, and sb_len_wr reports that number.
          const auto sense_length = std::min<std::size_t>(sense.size(), r->mx_sb_len);
          std::copy_n(sense.begin(), sense_length, r->sbp);
          r->sb_len_wr = static_cast<unsigned char>(sense_length);
          return 0;
        },
        [this](int fd) {
          closed.push_back(fd);
          return 0;
        },
        [this](int) { return vendor; });
  }
};

// A node that could be the device is opened for this process alone; other
// vendors' disks stay open to their own programs while the scan asks them.
TEST(SgBackend, OpensTheGenericNodeReadWriteNonBlockingAndTheDeviceExclusively) {
  // O_NONBLOCK makes opening a node held exclusively elsewhere fail with EBUSY instead of waiting,
  // and O_CLOEXEC keeps the descriptor out of programs started later.
  const int shared = O_RDWR | O_NONBLOCK | O_CLOEXEC;
  for (const auto& [vendor, flags] : {std::pair{"Firmware", shared | O_EXCL},
                                      std::pair{"", shared | O_EXCL},
                                      std::pair{"ATA     ", shared}}) {
    FakeSg fake;
    fake.vendor = vendor;
    auto backend = fake.Backend();
    EXPECT_EQ(backend.Open(3), 42);
    EXPECT_EQ(fake.opened_path, "/dev/sg3");
    EXPECT_EQ(fake.opened_flags, flags) << "vendor '" << vendor << "'";
    backend.Close(42);
    EXPECT_EQ(fake.closed, std::vector<int>{42});
  }
  FakeSg fake;
  auto backend = fake.Backend();
  // Number 26 is turned down before the open callable is reached, which is why the count stays at
  // zero.
  EXPECT_EQ(backend.Open(26), kInvalidHandle);
  EXPECT_EQ(fake.opens, 0);
}

// The session's hold, a job's transport and the window's check open one node
// at once: they share the one exclusive descriptor instead of finding the
// device busy by their own hand, and it is closed with the last of them.
TEST(SgBackend, OpensOfOneNodeShareOneDescriptorUntilTheLastCloses) {
  FakeSg fake;
  auto backend = fake.Backend();
  const PassThroughHandle first = backend.Open(2);
  const PassThroughHandle second = backend.Open(2);
  EXPECT_EQ(first, 42);
  EXPECT_EQ(second, 42);
  EXPECT_EQ(fake.opens, 1);
  backend.Close(first);
  EXPECT_TRUE(fake.closed.empty());
  std::vector<std::uint8_t> buffer(1024);
  // The first Close only gave up one of two holds, so the remaining holder can still send
  // commands.
  EXPECT_TRUE(backend.Execute(second, BuildIdentifyCdb(), buffer, DataDirection::kIn, 5, nullptr));
  backend.Close(second);
  EXPECT_EQ(fake.closed, std::vector<int>{42});
  backend.Close(second);  // closed already: nothing more
  EXPECT_EQ(fake.closed.size(), 1u);
  // After the last close nothing is cached: the same node is opened afresh and the count goes from
  // 1 to 2.
  EXPECT_EQ(backend.Open(2), 42);
  EXPECT_EQ(fake.opens, 2);
}

// EBUSY is another program holding the device: not absent, not refused, and
// only for a node that could be the device; an open that finds the node free
// or gone again clears it.
TEST(SgBackend, ABusyDeviceIsToldApartFromAnAbsentOrRefusedOne) {
  struct Case {
    int error;
    const char* vendor;
    bool busy;
    bool denied;
  };
  const Case cases[] = {{EBUSY, "Firmware", true, false},
                        {EBUSY, "ATA     ", false, false},
                        {EBUSY, "", false, false},
                        {ENOENT, "Firmware", false, false},
                        {ENXIO, "Firmware", false, false},
                        {EACCES, "Firmware", false, true}};
  for (const auto& c : cases) {
    FakeSg fake;
    fake.open_errno = c.error;
    fake.vendor = c.vendor;
    auto backend = fake.Backend();
    EXPECT_EQ(backend.Open(4), kInvalidHandle);
    EXPECT_EQ(backend.DriveBusy(4), c.busy) << c.error << " '" << c.vendor << "'";
    EXPECT_EQ(backend.AccessDeniedSeen(), c.denied) << c.error << " '" << c.vendor << "'";
    // The busy state is kept per node: a failed open of 4 says nothing about 3.
    EXPECT_FALSE(backend.DriveBusy(3));
  }
  // Zero makes the fake's open succeed; ENOENT makes the node vanish. In the second round Close
  // receives kInvalidHandle.
  for (const int then : {0, ENOENT}) {
    FakeSg fake;
    fake.open_errno = EBUSY;
    auto backend = fake.Backend();
    backend.Open(4);
    ASSERT_TRUE(backend.DriveBusy(4));
    fake.open_errno = then;
    const PassThroughHandle handle = backend.Open(4);
    EXPECT_FALSE(backend.DriveBusy(4)) << then;
    backend.Close(handle);
  }
}

// Both errno values for missing rights count, while an absent node does not. The fake's default
// vendor is one that could be the device, so the refusals are not filtered out.
TEST(SgBackend, PermissionFailuresAreRecorded) {
  for (int error : {EACCES, EPERM}) {
    FakeSg fake;
    fake.open_errno = error;
    auto backend = fake.Backend();
    EXPECT_EQ(backend.Open(0), kInvalidHandle);
    EXPECT_TRUE(backend.AccessDeniedSeen());
  }
  FakeSg fake;
  fake.open_errno = ENOENT;
  auto backend = fake.Backend();
  EXPECT_EQ(backend.Open(0), kInvalidHandle);
  EXPECT_FALSE(backend.AccessDeniedSeen());
}

// Only a refused node that could be the device earns the hint: a user who has
// the rule must not be sent to install it because other disks belong to root.
TEST(SgBackend, RefusedNodesOfOtherVendorsAreNoReasonForTheHint) {
  // SCSI vendor names fill eight characters, padded with spaces, hence the blanks after ATA.
  for (const auto& [vendor, hint] :
       {std::pair{"ATA     ", false}, std::pair{"", false}, std::pair{"Firmware", true}}) {
    FakeSg fake;
    fake.open_errno = EACCES;
    fake.vendor = vendor;
    auto backend = fake.Backend();
    EXPECT_EQ(backend.Open(2), kInvalidHandle);
    EXPECT_EQ(backend.AccessDeniedSeen(), hint) << "vendor '" << vendor << "'";
  }
  EXPECT_TRUE(SgBackend::CouldBeTheDevice("Firmware"));
  // The comparison is case-sensitive.
  EXPECT_FALSE(SgBackend::CouldBeTheDevice("firmware"));
}

TEST(SgBackend, FillsEveryFieldOfTheRequest) {
  FakeSg fake;
  auto backend = fake.Backend();
  std::vector<std::uint8_t> buffer(1024);
  const Cdb read = BuildReadCdb(AREA_SETTINGS, 0x08080400);
  // No Open comes first: Execute works with the handle it is given, and the fake's ioctl ignores
  // the descriptor.
  ASSERT_TRUE(backend.Execute(42, read, buffer, DataDirection::kIn, 5, nullptr));
  const Cdb write = BuildWriteCdb(AREA_DATA, 0x7FC000);
  ASSERT_TRUE(backend.Execute(42, write, buffer, DataDirection::kOut, 5, nullptr));
  ASSERT_EQ(fake.requests.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const auto& r = fake.requests[i];
    // The sg driver recognises this header layout by the letter S.
    EXPECT_EQ(r.interface_id, 'S');
    EXPECT_EQ(r.cmd_len, 12);
    EXPECT_EQ(r.dxfer_len, 1024u);
    EXPECT_EQ(r.dxferp, buffer.data());
    EXPECT_EQ(r.mx_sb_len, 32);
    // Only the pointer's presence is checked, not its contents, because the buffer behind it
    // belongs to the finished call.
    EXPECT_NE(r.sbp, nullptr);
    // Execute takes seconds and the header wants milliseconds: 5 becomes 5000.
    EXPECT_EQ(r.timeout, 5000u);
  }
  EXPECT_EQ(fake.requests[0].dxfer_direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(fake.requests[1].dxfer_direction, SG_DXFER_TO_DEV);
  EXPECT_EQ(fake.cdbs[0], std::vector<std::uint8_t>(read.begin(), read.end()));
  EXPECT_EQ(fake.cdbs[1], std::vector<std::uint8_t>(write.begin(), write.end()));
}

TEST(SgBackend, MapsEveryFailure) {
  struct Case {
    const char* what;
    int ioctl_result;
    unsigned char status;
    unsigned short host;
    unsigned short driver;
    int resid;
    std::vector<std::uint8_t> sense;
    bool ok;
    DeviceErrorKind kind;
    std::uint8_t sense_key;
  };
  // The two sense layouts keep the key in different places: fixed format (0x70) in the low half of
  // byte 2, here 0x03, and descriptor format (0x72) in byte 1, here 0x05. Reading both at one
  // offset would fail one of the rows.
  const std::vector<std::uint8_t> medium_error{0x70, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0};
  const std::vector<std::uint8_t> descriptor{0x72, 0x05, 0x21, 0x00, 0, 0, 0, 0};
  // Driver status 0x08 accompanies sense data, so those rows must come out as a check condition
  // and not as a driver error. For a read, a single missing byte of 1024 already fails.
  const Case cases[] = {
      {"good", 0, 0, 0, 0, 0, {}, true, DeviceErrorKind::kNone, 0},
      {"ioctl error", -1, 0, 0, 0, 0, {}, false, DeviceErrorKind::kGone, 0},
      {"check condition, fixed sense", 0, 0x02, 0, 0x08, 0, medium_error, false,
       DeviceErrorKind::kCheckCondition, 0x03},
      {"check condition, descriptor sense", 0, 0x02, 0, 0x08, 0, descriptor, false,
       DeviceErrorKind::kCheckCondition, 0x05},
      {"host error (device gone)", 0, 0, 0x01, 0, 0, {}, false, DeviceErrorKind::kGone, 0},
      {"host timeout", 0, 0, 0x03, 0, 0, {}, false, DeviceErrorKind::kNoAnswer, 0},
      {"driver error", 0, 0, 0, 0x06, 0, {}, false, DeviceErrorKind::kNoAnswer, 0},
      {"short transfer", 0, 0, 0, 0, 1, {}, false, DeviceErrorKind::kShortTransfer, 0},
  };
  for (const auto& c : cases) {
    FakeSg fake;
    fake.ioctl_result = c.ioctl_result;
    // Used only by the row with a negative ioctl result; EIO maps to kGone there, unlike EPERM in
    // the last test.
    fake.ioctl_errno = EIO;
    fake.status = c.status;
    fake.host_status = c.host;
    fake.driver_status = c.driver;
    fake.resid = c.resid;
    fake.sense = c.sense;
    auto backend = fake.Backend();
    std::vector<std::uint8_t> buffer(1024);
    DeviceErrorInfo error;
    EXPECT_EQ(backend.Execute(42, BuildReadCdb(AREA_DATA, 0), buffer, DataDirection::kIn, 5,
                              &error),
              c.ok)
        << c.what;
    EXPECT_EQ(error.kind, c.kind) << c.what;
    EXPECT_EQ(error.sense_key, c.sense_key) << c.what;
  }
}

TEST(SgBackend, IdentifyMayAnswerShortButMustReachTheVersionFields) {
  std::vector<std::uint8_t> buffer(1024);
  // The residue counts bytes that did not arrive: 1024 - 38 means 38 came, which is just enough,
  // and 1024 - 37 means 37 came, one too few.
  for (auto [resid, ok] :
       {std::pair{1024 - 136, true}, std::pair{1024 - 38, true}, std::pair{1024 - 37, false}}) {
    FakeSg fake;
    fake.resid = resid;
    auto backend = fake.Backend();
    EXPECT_EQ(backend.Execute(42, BuildIdentifyCdb(), buffer, DataDirection::kIn, 5, nullptr), ok)
        << resid;
  }
}

TEST(SgBackend, CommandRefusedForLackOfRightsIsRecorded) {
  FakeSg fake;
  fake.ioctl_result = -1;
  fake.ioctl_errno = EPERM;
  auto backend = fake.Backend();
  std::vector<std::uint8_t> buffer(1024);
  // The open succeeds, so the refusal recorded below can only come from the command itself.
  const PassThroughHandle handle = backend.Open(1);
  DeviceErrorInfo error;
  EXPECT_FALSE(backend.Execute(handle, BuildIdentifyCdb(), buffer, DataDirection::kIn, 5, &error));
  EXPECT_TRUE(backend.AccessDeniedSeen());
  EXPECT_EQ(error.kind, DeviceErrorKind::kAccessDenied);
}

}  // namespace
}  // namespace velmora
