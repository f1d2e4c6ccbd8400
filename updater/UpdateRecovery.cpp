/*
 * Settles each backup the update transaction left under the installation folder, judged by whether
 * its target still exists. A backup whose target exists is deleted; otherwise the backup is
 * renamed back to the target. The outcome for each backup goes to ALog when one is given. Only
 * successful renames are counted.
 */
#include "updater/UpdateRecovery.h"

#include "platform/os/Files.h"
#include "platform/os/OSError.h"
#include "updater/ClientUpdateClasses.h"

#include <QDirIterator>

int RecoverInterruptedUpdate(const QString &AInstallDir,
                             const std::function<void(const QString &)> &ALog)
{
    const QString mask = QLatin1Char('*') + TUpdaterTransaction::DelSuffix;
    // Hidden and System are included so that backups carrying those attributes are found too.
    QDirIterator it(ToNativePath(AInstallDir),
                    {mask},
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int restored = 0;
    while (it.hasNext()) {
        const QString backup = it.next();
        // The target is the backup name minus the suffix, for example "a.dll.~del" gives "a.dll".
        const QString target = backup.chopped(TUpdaterTransaction::DelSuffix.size());
        if (EntryExists(target)) {
            // The update that made this backup had put the new file in place: the backup is
            // what its commit could not delete.
            FileSetAttr(backup, faArchive);
            if (DeleteFile(backup)) {
                if (ALog)
                    ALog(QStringLiteral("Deleted the backup %1 of an earlier update").arg(backup));
            } else if (ALog) {
                ALog(QStringLiteral("Could not delete the backup %1: %2")
                             .arg(backup, SysErrorMessage(GetLastOSError())));
            }
            continue;
        }
        // The no-replace rename leaves a target that appeared since the check untouched; the
        // failure is logged with the OS error.
        if (RenameFileNoReplace(backup, target)) {
            ++restored;
            if (ALog)
                ALog(QStringLiteral("Restored %1 from its backup after an interrupted update")
                             .arg(target));
        } else if (ALog) {
            ALog(QStringLiteral("Could not restore %1 from its backup: %2")
                         .arg(target, SysErrorMessage(GetLastOSError())));
        }
    }
    return restored;
}
