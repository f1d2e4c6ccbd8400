#pragma once

#include <QString>

#include <mutex>
#include <optional>

// A replaceable text of the program. Messages that users see are declared as resource strings so
// that a module can put in its own wording at run time (the Russian captions of the standard
// dialogs are put in this way); every load returns the text that was put in last.
// Declared as objects with static storage; any thread may load, hooking is meant for start-up.
class TResourceString
{
public:
    // Constant-initialised, so that start-up code of any module may hook a text before or after
    // the module that declares it has run its own initialisation.
    constexpr explicit TResourceString(const char *utf8Text)
        : FDefault(utf8Text)
    {}
    TResourceString(const TResourceString &) = delete;
    TResourceString &operator=(const TResourceString &) = delete;

    QString Load() const;
    void Hook(const QString &text);
    operator QString() const { return Load(); }

private:
    const char *FDefault;
    mutable std::mutex FLock;
    std::optional<QString> FHooked;
};
