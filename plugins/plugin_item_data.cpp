/*
 * Turns a download's byte counts and percent into display texts, with both counts going through
 * FormatSize before they are joined.
 */
#include "plugins/plugin_item_data.h"

#include <string>

namespace TAVIX {

// The comparisons are strict, so a count equal to a unit stays in the smaller one: 1024 gives
// "1024", 1048576 gives "1024.0K". Negative counts come out plain.
const wchar_t* CPluginItemData::FormatSize(long long bytes, SOUI::SStringW& out)
{
    const long long kKiB = 1024;
    const long long kMiB = kKiB * 1024;
    const long long kGiB = kMiB * 1024;
    // Plain counts and the joined texts are built without printf's integer
    // and wide-string conversions, which differ between C run-times.
    if (bytes > kGiB)
        out.Format(L"%.1fG", static_cast<double>(bytes) / kGiB);
    else if (bytes > kMiB)
        out.Format(L"%.1fM", static_cast<double>(bytes) / kMiB);
    else if (bytes > kKiB)
        out.Format(L"%.1fK", static_cast<double>(bytes) / kKiB);
    else
        out = SOUI::SStringW(std::to_wstring(bytes));
    return out.c_str();
}

void CPluginItemData::SetDownloadProgress(int percent, long long done, long long total, const wchar_t* speed)
{
    m_percent = percent;
    // Clearing here keeps sizes from an earlier call from lingering.
    if (done <= 0 || total <= 0) {
        m_sizesText.Empty();
    } else {
        SOUI::SStringW doneText;
        SOUI::SStringW totalText;
        FormatSize(done, doneText);
        FormatSize(total, totalText);
        // With 1536, 2097152 and "300K" this yields "1.5K / 2.0M  300K/s".
        m_sizesText = SOUI::SStringW(doneText.str() + L" / " + totalText.str() + L"  " + (speed ? speed : L"") + L"/s");
    }
    // Set on both paths, so the percent shows even without sizes.
    m_percentText = SOUI::SStringW(std::to_wstring(percent) + L"%");
}

}  // namespace TAVIX
