// The installed versions, read from the dumps taken at identification: the
// firmware from the firmware dump; voice, database and signature block from
// the data dump. Results go into the identity. A version whose bytes lie in
// an untrusted range of the dump (dump_integrity.h) is not read: its field is
// set to missing rather than filled from bytes the device never sent.
#pragma once

#include <string>

namespace velmora {

struct DeviceIdentity;
class DumpIntegrity;

// By the model code of the identity. Models 3 and 4 also settle nDataLayout
// here, which decides where IdentifyDataVersions looks for the database.
void IdentifyFirmwareVersion(DeviceIdentity& identity, const DumpIntegrity& integrity,
                             const std::string& fw_dump_path);
void IdentifyDataVersions(DeviceIdentity& identity, const DumpIntegrity& integrity,
                          const std::string& data_dump_path);

}  // namespace velmora
