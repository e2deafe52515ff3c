// A host of Sensevane.dll as a program built with Microsoft's compiler would
// be: it declares the interface of sense_plugin.h, loads the DLL, finds the
// nine functions by their MSVC-decorated names (never by GCC's), registers
// both callbacks and records every result with the thread that delivered it
// (the recording is the common test host's).
#pragma once

#include <windows.h>

#include <string>

#include "tests/hosts/sensehost/sense_host.h"

// The decorated names of this build's architecture (x64 or x86), in the order
// of the members of sense_plugin.h.
extern const char* const kSensevaneMsvcNames[9];

// Finds the functions by the decorated names only, never by GCC's.
class CMsvcSenseHost : public CSenseHost {
public:
    bool Load(const std::wstring& dllPath, std::string& error)
    {
        return CSenseHost::Load(dllPath, error, kSensevaneMsvcNames);
    }
};
