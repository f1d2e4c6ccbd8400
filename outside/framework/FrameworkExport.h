#pragma once

// Marks what the client framework library exports to the client's modules and plug-ins; the
// library is compiled with hidden visibility, so everything else stays inside it.
#define FRAMEWORK_EXPORT __attribute__((visibility("default")))
