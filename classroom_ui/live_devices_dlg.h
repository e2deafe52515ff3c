// The devices dialog of the classroom: lists the cameras and microphones the
// audio/video engine knows, preselects the devices the room model uses and
// saves the user's choice (camera, microphone and, for the teacher, the
// document camera) into the settings file. The classroom window runs it
// modally and applies the saved choice once it returns 1.
//
// The lists are filled once per opening. A device that an enumeration no
// longer finds keeps its record (absent, not listed), so the indexes that
// the combo items carry stay valid.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/soui/controls.h"
#include "platform/soui/host_wnd.h"

class ICameraManager;
class IAudInputManager;

class CLiveDevicesDlg : public SOUI::SHostDialog {
public:
    enum : INT_PTR { kResultSaved = 1, kResultCancelled = 2 };

    // One device as the dialog knows it.
    struct DeviceInfo {
        int index = 0;  // unique within its list, from 1
        std::wstring id;  // the engine's device id
        std::wstring name;
        bool present = false;  // found by the last enumeration
    };
    typedef std::vector<std::shared_ptr<DeviceInfo>> DeviceList;

    CLiveDevicesDlg();

    // The classroom window's rectangle in screen coordinates; set before
    // DoModal.
    void SetParentRect(const RECT& rc) { m_parentRect = rc; }

    // What the dialog holds: the records and the chosen indexes (0: none).
    const DeviceList& GetCameras() const { return m_cameras; }
    const DeviceList& GetMicphones() const { return m_micphones; }
    int GetSelectedCamera() const { return m_selectedCamera; }
    int GetSelectedMicphone() const { return m_selectedMicphone; }
    int GetSelectedHighmeter() const { return m_selectedHighmeter; }

    BEGIN_MSG_MAP_EX(CLiveDevicesDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_save", Save)
    EVENT_NAME_COMMAND(L"btn_cancel", OnCancel)
    EVENT_NAME_COMMAND(L"btn_close", OnCancel)
    EVENT_MAP_END()

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    // Hangs the dialog 68 dp below the parent's top, its right edge 38 dp
    // left of the parent's right edge; an edge that would be 0 or less keeps
    // its current place.
    void PositionDialog();
    void EnumerateCameras();
    void EnumerateMicrophones();
    void FillCameraCombo();
    void FillMicCombo();
    void FillHighMeterCombo();
    // Writes the chosen devices into the settings file and ends with 1;
    // without settings the dialog stays open.
    void Save();
    void OnCancel();

    bool OnCameraSelChanged(SOUI::EventArgs* e);
    bool OnMicSelChanged(SOUI::EventArgs* e);
    bool OnHighMeterSelChanged(SOUI::EventArgs* e);

private:
    // Marks every record absent, then takes what `getDevice` gives for the
    // indexes below `count`: a known id becomes present again, a new one is
    // appended with the list's next index.
    template <class TManager>
    static void _Enumerate(TManager* manager, DeviceList& list, int& nextIndex);
    // The present records of `list` into the combo, each "  " + name with
    // its index as item data; the one whose id is `current` is selected and
    // its index stored in `selected`.
    void _FillCombo(const wchar_t* comboName, const DeviceList& list, const std::wstring& current, int& selected,
                    bool (CLiveDevicesDlg::*handler)(SOUI::EventArgs*));
    // The chosen item's data into `selected`; false without a selection.
    static bool _TakeSelection(SOUI::EventArgs* e, int& selected);

    // The dialog's state, in the order the dialog needs it.
    int m_nextCameraIndex = 1;
    DeviceList m_cameras;
    int m_nextMicphoneIndex = 1;
    DeviceList m_micphones;
    int m_selectedCamera = 0;
    int m_selectedMicphone = 0;
    int m_selectedHighmeter = 0;
    RECT m_parentRect = {0, 0, 0, 0};
};
