/*
 * Guards each read and hook with the string's mutex; a hooked text replaces the UTF-8 default.
 */
#include "platform/core/ResourceString.h"

QString TResourceString::Load() const
{
    std::lock_guard lock(FLock);
    return FHooked ? *FHooked : QString::fromUtf8(FDefault);
}

void TResourceString::Hook(const QString &text)
{
    std::lock_guard lock(FLock);
    FHooked = text;
}
