// The student row: twenty student tiles in each of two regions laid exactly
// over each other, the video row (`CTopRealWnd`, render windows in the
// real-window layer) and the control row (`CTopCtrlWnd`, name, buttons and
// state pictures in the control layer). Tile i of both rows shows the
// student whose video index (slot) is i; both rows place their tiles by the
// same rule, so a control tile always lies over its video tile.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "classroom_ui/region.h"
#include "classroom_ui/video_render_wnd.h"
#include "platform/soui/controls.h"

class CStudentModel;

// Slots 0 to 19: one tile each in both rows.
const int kStudentTileCount = 20;

// One student's video in the video row.
class CStudentRealWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CStudentRealWnd, L"studentRealWnd")
public:
    CStudentRealWnd() : ALiveRegion(L"LAYOUT:XML_STUDENT_REAL") {}
    // 0, 18: binds the video of the tile's student.
    int OnCommand(unsigned id, INT_PTR param) override;
    void SetSlot(int slot) { m_slot = slot; }
    int GetSlot() const { return m_slot; }
    CVideoRenderWnd* GetRenderWnd() const { return m_render; }

protected:
    void OnRegionCreated() override;
    void BindRemoteVideoRender();

private:
    CVideoRenderWnd* m_render = nullptr;  // the element's data; the handler owns it
    int m_slot = -1;
};

// One student's name, buttons and state pictures in the control row.
class CStudentCtrlWnd : public ALiveRegion {
    SOUI_CLASS_NAME(CStudentCtrlWnd, L"studentCtrlWnd")
public:
    CStudentCtrlWnd() : ALiveRegion(L"LAYOUT:XML_STUDENT_CTRL") {}
    // 0, 17, 34: everything, when the parameter is 0 or the tile's uid;
    // 96, 97: camera, microphone of that uid; 107, 118: share buttons.
    int OnCommand(unsigned id, INT_PTR param) override;
    void SetSlot(int slot) { m_slot = slot; }
    int GetSlot() const { return m_slot; }

protected:
    void OnRegionCreated() override;
    void RefreshAll();
    void UpdateCameraState();
    void UpdateMicState();
    void UpdateName();
    void UpdateCameraButtons();
    // Clicks: handled only once the class has started.
    bool OnBtnMicphone(SOUI::EventArgs* e);
    bool OnBtnCamera2(SOUI::EventArgs* e);
    bool OnBtnCamera3(SOUI::EventArgs* e);

private:
    // The student whose slot is the tile's, or empty.
    std::shared_ptr<CStudentModel> _Student() const;
    // Whether (id, param) concerns this tile: param 0 or the tile's uid.
    bool _IsForTile(INT_PTR param) const;
    bool _RaiseForStudent(unsigned id, bool onlyInExerciseMode);
    void _UpdateShareButton(SOUI::SWindow* button, int target, const wchar_t* openSkin, const wchar_t* closeSkin);

    int m_slot = -1;
    SOUI::SWindow* m_btnMicphone = nullptr;
    SOUI::SWindow* m_textUserName = nullptr;
    SOUI::SWindow* m_btnCamera2 = nullptr;
    SOUI::SWindow* m_btnCamera3 = nullptr;
    SOUI::SImageWnd* m_imgNoVideo = nullptr;
    SOUI::SImageWnd* m_imgLoading = nullptr;
    SOUI::SWindow* m_wndOcupy = nullptr;
};

// The tiles of a row: made hidden when the row is created, one per slot,
// and placed by `LayoutTiles`.
template <class TTile>
class TStudentRow : public ALiveRegion {
public:
    // The tile of a slot, or null.
    TTile* GetTile(int slot) const;
    // Shows the tiles of the students in the channel side by side, in slot
    // order, centred in the row; hides every other tile. A student without
    // a slot gets one from the room logic first; one that gets none (more
    // than 20 in the channel) has no tile and takes no place.
    void LayoutTiles();

protected:
    TStudentRow(const wchar_t* layout, const wchar_t* tileElement) : ALiveRegion(layout), m_tileElement(tileElement) {}
    void OnRegionCreated() override;
    void AddStudentTile(int slot);
    // (id, param) to every tile, slot 0 first.
    void PassToTiles(unsigned id, INT_PTR param);

    SOUI::SWindow* m_container = nullptr;
    std::map<int, TTile*> m_tiles;  // slot -> tile, owned by the element tree

private:
    const wchar_t* m_tileElement;
};

class CTopRealWnd : public TStudentRow<CStudentRealWnd> {
    SOUI_CLASS_NAME(CTopRealWnd, L"topRealWnd")
public:
    CTopRealWnd() : TStudentRow(L"LAYOUT:XML_TOP_REAL", L"studentRealWnd") {}
    int OnCommand(unsigned id, INT_PTR param) override;
};

class CTopCtrlWnd : public TStudentRow<CStudentCtrlWnd> {
    SOUI_CLASS_NAME(CTopCtrlWnd, L"topCtrlWnd")
public:
    CTopCtrlWnd() : TStudentRow(L"LAYOUT:XML_TOP_CTRL", L"studentCtrlWnd") {}
    int OnCommand(unsigned id, INT_PTR param) override;
};
