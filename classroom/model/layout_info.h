// The classroom window's layout metrics: the window fills it when it lays
// out its regions; the room logic reads the share-screen rectangle for a
// screen-share request and the record rectangle for local recording. Owned
// by the application controller, which builds it once the class's size is
// known (the small-class layout has no student row).
#pragma once

#include <windows.h>

class LiveLayoutInfo {
public:
    // Sizes in dp: top bar 37, student row 120 (0 in the small-class
    // layout), status strip 0, right panel 320, gap 5.
    explicit LiveLayoutInfo(bool smallClassLayout);

    // Stores the client rectangle and scale (percent) and computes the
    // centre rectangle.
    void Update(const RECT& client, int scale);
    RECT GetCentreRect() const { return m_centre; }
    int GetRowHeight(int scale) const;
    void GetTileSize(double& width, double& height) const
    {
        width = m_tileWidth;
        height = m_tileHeight;
    }
    RECT GetClientRect() const { return m_client; }
    int GetScale() const { return m_scale; }
    void SetShareScreenRect(const RECT& rect) { m_shareScreen = rect; }
    RECT GetShareScreenRect() const { return m_shareScreen; }
    void SetRecordRect(const RECT& rect) { m_record = rect; }
    RECT GetRecordRect() const { return m_record; }

    // Dp to pixels at a scale in percent, as the window kit converts sizes.
    static int ToPixels(int dp, int scale);

private:
    int m_topBar = 37;
    int m_studentRow = 120;
    int m_statusStrip = 0;
    int m_rightPanel = 320;
    int m_gap = 5;
    double m_tileWidth = 160.0;
    double m_tileHeight = 120.0;
    RECT m_client{0, 0, 0, 0};
    int m_scale = 100;
    RECT m_centre{0, 0, 0, 0};
    RECT m_shareScreen{0, 0, 0, 0};
    RECT m_record{0, 0, 0, 0};
};
