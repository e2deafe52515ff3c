#include "client/window_classes.h"

#include "client/osr_cef_wnd.h"
#include "platform/glog/glog.h"
#include "platform/soui/app.h"
#include "platform/soui/controls.h"
#include "plugins/plugin_wrap_wnd.h"
#include "plugins/web_pages.h"

namespace TAVIX {

namespace {

// Registers T unless its name is taken (the kit's own GIF player and skins
// are); false when T is not of that kind or the name holds another kind.
template <class T>
bool RegisterOne(SOUI::SApplication& app)
{
    SOUI::SObjectFactoryMgr& factories = app.GetObjFactoryMgr();
    const int type = T::GetClassType();
    if (factories.HasFactory(T::GetClassName(), type))
        return true;
    const bool done = type == SOUI::Skin ? app.RegisterSkinClass<T>() : app.RegisterWindowClass<T>();
    if (!done)
        GLog::ErrorLogFmt("RegisterClientWindowClasses: %s not registered", SOUI::S_CW2A(T::GetClassName()).c_str());
    return done;
}

}  // namespace

bool RegisterClientWindowClasses(SOUI::SApplication& app)
{
    bool all = RegisterOne<SOUI::SImageMaskWnd>(app);
    all = RegisterOne<SOUI::SGifPlayer>(app) && all;
    all = RegisterOne<SOUI::SSkinGif>(app) && all;
    all = RegisterOne<SOUI::SSkinAPNG>(app) && all;
    all = RegisterOne<OsrCefWnd>(app) && all;
    RegisterPluginTabClasses(app);  // pluginWrapWnd, pluginTabContainer, btnContainerWnd, tabViewTipWnd
    InstallBrowserPages();
    return all;
}

}  // namespace TAVIX
