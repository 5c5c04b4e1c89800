// The backups a verb that writes takes, as the settings file and --no-backup
// decide them.
#pragma once

#include "cli/cli.h"
#include "backup/backup_step.h"

namespace velmora::cli {

// keep 0 with --no-backup; tells on standard error about a [backup] keep
// value it could not use.
BackupPolicy BackupPolicyOf(const GlobalOptions& options);
// The line about a backup that could not be written, on standard error.
void TellBackupFailed(const BackupMade& made);

}  // namespace velmora::cli
