#pragma once

#include <typeinfo>

// Between the hook on the C++ throw path and the trace it feeds: the hook calls ExceptionThrown
// for every thrown object before handing it on to the C++ run-time. Never raises.
void ExceptionThrown(void *object, const std::type_info *type, void *raiseAddress) noexcept;
