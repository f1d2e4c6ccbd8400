#pragma once

#include "platform/com/ComBase.h"

// Running objects: instances an application publishes so that others attach to them instead of
// starting another ("attach to the running Excel, else start one").
//
// Servers here are in-process, and each server library carries its own copy of this runtime, so
// the table cannot be a variable of one copy: the application registers itself through its
// copy, the client looks it up through another. The table therefore exists once per process and
// every copy of the runtime finds the same one (see RunningObjectTable.cpp). A child process
// starts with an empty table.
//
// RegisterActiveObject holds a reference until RevokeActiveObject(cookie) (E_INVALIDARG for an
// unknown cookie); GetActiveObject answers MK_E_UNAVAILABLE when none is registered for clsid (the
// first registered one when several are). Any thread.
HRESULT RegisterActiveObject(IUnknown *object, const CLSID &clsid, DWORD flags, DWORD *cookie);
HRESULT RevokeActiveObject(DWORD cookie);
HRESULT GetActiveObject(const CLSID &clsid, void *reserved, IUnknown **object);

// Makes sure the process's table exists. The runtime calls it before it loads an in-process
// server, so that the copy inside the server finds the table and never races to create one.
void EnsureRunningObjectTable();
