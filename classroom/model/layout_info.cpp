/*
 * Converts dp sizes to pixels and derives the centre rectangle from the client size, the scale and
 * the fixed strip sizes.
 */
#include "classroom/model/layout_info.h"

#include "platform/soui/layout_size.h"

int LiveLayoutInfo::ToPixels(int dp, int scale)
{
    return SOUI::SLayoutSize(float(dp), SOUI::SLayoutSize::dp).toPixelSize(scale);
}

LiveLayoutInfo::LiveLayoutInfo(bool smallClassLayout)
{
    if (smallClassLayout)
        m_studentRow = 0;
}

void LiveLayoutInfo::Update(const RECT& client, int scale)
{
    m_client = client;
    m_scale = scale;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int gap = ToPixels(m_gap, scale);
    const int rowBottom = ToPixels(m_topBar, scale) + gap + ToPixels(m_studentRow, scale);
    // Edges count from the client area's own corner, not from client.left. A 1280 by 720 client at
    // scale 100 gives left 5, top 37 + 5 + 120 + 5 + 0 = 167, right 1280 - 320 - 10 = 950 and
    // bottom 715.
    m_centre.left = gap;
    m_centre.top = rowBottom + gap + ToPixels(m_statusStrip, scale);
    m_centre.right = width - ToPixels(m_rightPanel, scale) - 2 * gap;
    m_centre.bottom = height - gap;
}

int LiveLayoutInfo::GetRowHeight(int scale) const { return ToPixels(m_studentRow, scale); }
