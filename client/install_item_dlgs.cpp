#include "client/install_item.h"
#include "platform/glog/glog.h"

INT_PTR RunInstallItemDialog(HWND parent, const CSoftwareItemInfo& item, IInstallPluginCallback* callback)
{
    (void)parent;
    (void)callback;
    GLog::ErrorLogFmt("RunInstallItemDialog: items of type %d cannot be installed in this build", item.type);
    return kItemResultFailed;
}
