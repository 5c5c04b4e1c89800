// The installed versions, read from the dumps taken at identification: the
// firmware from the firmware dump; voice, database and signature block from
// the data dump. Results go into g_Device. A version whose bytes lie in an
// untrusted range of the dump (dump_integrity.h) is not read: its field is
// set to missing rather than filled from bytes the device never sent.
#pragma once

#include <string>

namespace velmora {

// By the model code of g_Device. Models 3 and 4 also settle nDataLayout here,
// which decides where IdentifyDataVersions looks for the database.
void IdentifyFirmwareVersion(const std::string& fw_dump_path);
void IdentifyDataVersions(const std::string& data_dump_path);

}  // namespace velmora
