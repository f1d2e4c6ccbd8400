#pragma once

#include <QString>

// The process's environment variables. Changes are process-wide and seen by child processes
// started afterwards. Any thread may call these; Qt serialises its own environment access, but a
// thread that reads the environment through other means while another writes it is not protected.

// The value of a variable; a null QString when it is not set (an empty value stays empty).
QString GetEnvironmentVariable(const QString &name);
bool EnvironmentVariableIsSet(const QString &name);
// Sets or removes a variable; false (with the last error EINVAL) for an empty name or one with "=".
bool SetEnvironmentVariable(const QString &name, const QString &value);
bool UnsetEnvironmentVariable(const QString &name);

// Replaces every "%NAME%" by the variable's value. Names are looked up exactly first, then
// ignoring case (the product's texts use Windows names such as %Temp%). References to variables
// that are not set, and a lone "%", are kept as written.
QString ExpandEnvironmentStrings(const QString &text);
