#include "platform/gui/DialogDriver.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

const char kLogVariable[] = "BASALT_DIALOG_LOG";
const char kAnswersVariable[] = "BASALT_DIALOG_ANSWERS";

// Guards the taking of an answer off the list.
QMutex &AnswersLock()
{
    static QMutex lock;
    return lock;
}

// The numbers of the list, or nothing when any item is not a number: a garbled list is ignored as
// a whole rather than answering dialogs with a shifted sequence.
std::optional<QList<int>> ParseAnswers(const QByteArray &list)
{
    if (list.trimmed().isEmpty())
        return std::nullopt;
    QList<int> answers;
    for (const QByteArray &item : list.split(',')) {
        bool ok = false;
        const int value = item.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        answers.append(value);
    }
    return answers;
}

// The list's first number, taken off the list in the environment: what is left is what the
// next dialogs get, and a list set again, the same or another, starts from its first number.
std::optional<TModalResult> NextAnswer()
{
    QMutexLocker locker(&AnswersLock());
    const QByteArray list = qgetenv(kAnswersVariable);
    const std::optional<QList<int>> answers = ParseAnswers(list);
    if (!answers)
        return std::nullopt;
    const qsizetype comma = list.indexOf(',');
    qputenv(kAnswersVariable, comma < 0 ? QByteArray() : list.mid(comma + 1));
    return answers->first();
}

// One write on a descriptor opened with O_APPEND: the kernel puts the whole line at the end of the
// file even when other processes append at the same time.
void AppendLine(const QByteArray &path, const QByteArray &line)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("Dialog log %s cannot be opened: %s", path.constData(), std::strerror(errno));
        return;
    }
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            qWarning("Dialog log %s cannot be written: %s", path.constData(), std::strerror(errno));
            break;
        }
        written += n;
    }
    ::close(fd);
}

} // namespace

QString DialogIconName(TDialogIcon icon)
{
    switch (icon) {
    case TDialogIcon::Error:
        return QStringLiteral("error");
    case TDialogIcon::Warning:
        return QStringLiteral("warning");
    case TDialogIcon::Information:
        return QStringLiteral("information");
    case TDialogIcon::Question:
        return QStringLiteral("question");
    case TDialogIcon::None:
        break;
    }
    return QStringLiteral("none");
}

bool DialogDriver::Active()
{
    return !qEnvironmentVariableIsEmpty(kLogVariable);
}

TModalResult DialogDriver::ExecModal(QDialog &dialog, const TDialogDescription &description)
{
    if (!Active())
        return dialog.exec();
    const TModalResult result = Answer(description);
    dialog.setResult(result);
    return result;
}

TModalResult DialogDriver::Answer(const TDialogDescription &description)
{
    Q_ASSERT(Active());
    const std::optional<TModalResult> answer = NextAnswer();
    const TModalResult result = answer.value_or(description.DefaultResult);

    QJsonArray captions;
    QJsonArray results;
    for (const TDialogButton &button : description.Buttons) {
        captions.append(button.Caption);
        results.append(button.Result);
    }
    QJsonObject entry{
            {QStringLiteral("caption"), description.Caption},
            {QStringLiteral("text"), description.Text},
            {QStringLiteral("icon"), DialogIconName(description.Icon)},
            {QStringLiteral("buttons"), captions},
            {QStringLiteral("results"), results},
            {QStringLiteral("default"), description.DefaultResult},
            {QStringLiteral("result"), result},
            {QStringLiteral("answered"),
             answer ? QStringLiteral("list") : QStringLiteral("default")},
            {QStringLiteral("pid"), qint64(::getpid())},
    };
    for (auto it = description.Extra.begin(); it != description.Extra.end(); ++it) {
        if (!entry.contains(it.key()))
            entry.insert(it.key(), it.value());
    }
    AppendLine(qgetenv(kLogVariable), QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    return result;
}
