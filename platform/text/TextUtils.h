#pragma once

#include <QString>
#include <QStringView>

// The platform's trimming: blanks and control characters (codes up to 32) go from both ends.
// Unlike QString::trimmed, it removes every control character and keeps non-ASCII spaces.
QString Trim(QStringView text);
