// What the installer dialog and the item dialogs share: the report an item
// gives while it installs, and the one call that installs one item in its own
// modal dialog.
#pragma once

#include <windows.h>

#include "client/software_item.h"

// Receives an item's status for the installation page: 1 when its install
// step starts (from the item's worker thread), then its final status (2, 3
// or 0, from the UI thread). Implementations only build text and post it, so
// they may be called from any thread.
class IInstallPluginCallback {
public:
    virtual ~IInstallPluginCallback() = default;
    virtual void OnInstallResult(CSoftwareItemInfo& item, int status) = 0;
};

// The item dialogs' modal results.
enum : INT_PTR {
    kItemResultSuccess = 1,
    kItemResultCancelled = 2,
    kItemResultFailed = 7,
};

// Installs one item of type 1 to 5 in the item dialog of its type, modal over
// `parent` (UI thread), and returns the dialog's result. `callback` may be
// null.
INT_PTR RunInstallItemDialog(HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback);
