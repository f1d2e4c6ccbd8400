#pragma once

#include <QString>

#include <functional>

// Repairs an installation left behind by an update that was killed half-way. The transaction
// renames every file it replaces or removes to target + ".~del" before the new one is put in
// place, so a run that dies between those steps leaves targets missing. The updater's start-up
// calls this before anything else: every ".~del" backup under the installation folder (sub-folders
// included, symbolic links not followed) whose target is missing is renamed back, and each
// restored file is written to the log. A backup whose target exists (symbolic links being entries
// of their own) is one that a committed update could not delete: it is deleted now, and logged.
// Staged ".~new" files stay for the next update to reuse.
//
// Returns the number of files restored. A backup that cannot be renamed back or deleted is logged
// and left.
// Never raises for a file operation. Main thread; nothing else may change the folder meanwhile.
int RecoverInterruptedUpdate(const QString &AInstallDir,
                             const std::function<void(const QString &)> &ALog);
