/*
 * Builds a region's children by including its layout, then calls OnRegionCreated even when the
 * build failed, so lookups made there may find nothing.
 */
#include "classroom_ui/region.h"

#include <string>

#include "common/utf8.h"
#include "platform/glog/glog.h"

int ALiveRegion::OnCreate(LPCREATESTRUCT)
{
    if (m_layout && *m_layout) {
        std::wstring xml = L"<include src=\"";
        xml += m_layout;
        xml += L"\"/>";
        if (!CreateChildren(xml.c_str()))
            GLog::ErrorLogFmt("ALiveRegion: layout %s built no element", WideToUtf8(m_layout).c_str());
    }
    OnRegionCreated();
    SetMsgHandled(FALSE);  // the kit's own creation goes on
    return 0;
}
