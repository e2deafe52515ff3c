// The frames the engine paints into the bound windows: a synthetic pattern
// per uid, or what the screen share captures.
#include "platform/rtcsdk/rtc_core.h"

#include <string>

#include "platform/glog/glog.h"

namespace rtcimpl {

namespace {

// The colour of a uid's synthetic video: stable, and never black or white.
COLORREF UidColour(uid_t uid) { return static_cast<COLORREF>(SyntheticVideoColour(uid)); }

}  // namespace

// Frames go straight into the bound windows (GDI may draw into another
// thread's window); called with the lock held.
void CRtcCore::_PaintFrames()
{
    HWND local = static_cast<HWND>(localCanvas.view);
    if (local && IsWindow(local) && m_localWasOn) {
        if (capturing) {
            const COLORREF colour = _PaintCapture(local);
            _NoteLocalFrame(local, captureWindow ? "window" : "screen", colour);
        } else {
            _PaintPattern(local, localCanvas.renderMode, m_uid, devices.CurrentCamera().c_str(), m_frame);
            _NoteLocalFrame(local, "camera", UidColour(m_uid));
        }
    }
    for (auto& entry : remoteCanvases) {
        HWND view = static_cast<HWND>(entry.second.view);
        auto peer = m_peers.find(entry.first);
        if (!view || !IsWindow(view) || peer == m_peers.end() || !peer->second.video ||
            mutedVideoPeers.count(entry.first) || muteAllRemoteVideo)
            continue;
        const std::string what =
            peer->second.source + (peer->second.stream == REMOTE_VIDEO_STREAM_HIGH ? " high" : " low");
        _PaintPattern(view, entry.second.renderMode, entry.first, what.c_str(), m_frame);
    }
}

void CRtcCore::_PaintPattern(HWND view, int renderMode, uid_t uid, const char* what, unsigned frame)
{
    HDC dc = GetDC(view);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(view, &rc);
    HBRUSH brush = CreateSolidBrush(UidColour(uid));
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    char text[160];
    snprintf(text, sizeof(text), "uid %u  %s  frame %u  mode %d", uid, what, frame, renderMode);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOutA(dc, 4, 4, text, static_cast<int>(strlen(text)));
    ReleaseDC(view, dc);
}

// The trace notes the local frames a view is given: its source and the
// colour at the centre of the picture, once, and again whenever either
// changes (a shared window's colour is read from the window itself).
void CRtcCore::_NoteLocalFrame(HWND view, const char* source, COLORREF colour)
{
    char text[16] = "";
    if (colour != CLR_INVALID)
        snprintf(text, sizeof(text), "#%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
    const std::string frame = std::string(source) + text;
    if (frame == m_lastLocalFrame)
        return;
    m_lastLocalFrame = frame;
    Trace().Write("frame", "localVideoFrame",
                  CTraceArgs()
                      .Int("view", static_cast<long long>(HandleToLong(view)))
                      .Str("source", source)
                      .Str("colour", text)
                      .Take());
}

// Paints the captured area into the view; the colour at the centre of a
// shared window's picture, or CLR_INVALID (a screen's, or nothing painted).
COLORREF CRtcCore::_PaintCapture(HWND view)
{
    HDC target = GetDC(view);
    if (!target)
        return CLR_INVALID;
    RECT rc;
    GetClientRect(view, &rc);
    HDC source = nullptr;
    HWND sourceWindow = captureWindow;
    RECT from = {captureScreen.x + captureRegion.x, captureScreen.y + captureRegion.y, 0, 0};
    int w = captureRegion.width ? captureRegion.width : captureScreen.width;
    int h = captureRegion.height ? captureRegion.height : captureScreen.height;
    if (sourceWindow) {
        if (!IsWindow(sourceWindow)) {
            ReleaseDC(view, target);
            return CLR_INVALID;
        }
        source = GetWindowDC(sourceWindow);
        RECT wr;
        GetWindowRect(sourceWindow, &wr);
        from.left = captureRegion.x;
        from.top = captureRegion.y;
        if (!captureRegion.width || !captureRegion.height) {
            w = wr.right - wr.left;
            h = wr.bottom - wr.top;
        }
    } else {
        source = GetDC(nullptr);
    }
    COLORREF centre = CLR_INVALID;
    if (source && w > 0 && h > 0) {
        SetStretchBltMode(target, HALFTONE);
        if (StretchBlt(target, 0, 0, rc.right, rc.bottom, source, from.left, from.top, w, h, SRCCOPY) && sourceWindow)
            centre = GetPixel(source, from.left + w / 2, from.top + h / 2);
    }
    if (source)
        ReleaseDC(sourceWindow, source);
    ReleaseDC(view, target);
    return centre;
}

}  // namespace rtcimpl
