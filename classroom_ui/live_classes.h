// What Roomvane hands the window kit before its windows are made: the named
// control ids of its resource library and the classes its layouts use.
#pragma once

#include "platform/soui/app.h"

// The named-id table for SApplication::InitXmlNamedID: sorted by name in
// code-unit order, "_name_start" first in number.
const SOUI::SNamedID* GetLiveNamedIds();
int GetLiveNamedIdCount();

// Registers the live window's element and skin classes with the kit, in
// their fixed order, never replacing a class already registered under a
// name. The result is the last registration's.
bool RegisterLiveWindowClasses(SOUI::SApplication& app);

// The resource library's names, for reference: its control names, and every
// resource by its full name ("LAYOUT:XML_LIVEWND", "PNG:...").
extern const wchar_t* const kLiveControlNames[];
extern const int kLiveControlNameCount;
extern const wchar_t* const kLiveResourceNames[];
extern const int kLiveResourceNameCount;
