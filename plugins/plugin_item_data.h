// The texts of a download progress display: the percent, "done / total  speed/s"
// and "percent%". The owner holds the lock while it writes or reads them (the
// download callback writes them on its own thread).
#pragma once

#include "platform/soui/core.h"

namespace TAVIX {

class CPluginItemData {
public:
    CPluginItemData() = default;
    virtual ~CPluginItemData() = default;

    // 1024 steps: above 1 GiB "%.1fG", above 1 MiB "%.1fM", above 1 KiB
    // "%.1fK", otherwise the plain count. Returns out's text.
    static const wchar_t* FormatSize(long long bytes, SOUI::SStringW& out);
    // The speed text comes formatted already, without "/s"; it may be null
    // when a size is 0.
    void SetDownloadProgress(int percent, long long done, long long total, const wchar_t* speed);

    int m_percent = 0;
    SOUI::SStringW m_sizesText;
    SOUI::SStringW m_percentText;
    SOUI::SCriticalSection m_lock;
};

}  // namespace TAVIX
