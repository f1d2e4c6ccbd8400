/*
 * Trims every character whose code is 32 or less from both ends, scanning inward from each side.
 */
#include "platform/text/TextUtils.h"

QString Trim(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= u' ')
        ++first;
    while (last > first && text[last - 1].unicode() <= u' ')
        --last;
    return text.sliced(first, last - first).toString();
}
