/*
 * Lets the user choose the camera, the microphone and, for a teacher, a second camera. Opening the
 * dialog places it near the classroom window's top right corner, merges the engine's devices into
 * record lists and fills the combo boxes from them. Each combo item carries its record's index,
 * and a selection change stores that index in a member. Saving looks the indexes up in the lists
 * again and writes the matching device ids to the settings, so the lists must keep their records
 * while the dialog is in use.
 */
#include "classroom_ui/live_devices_dlg.h"

#include "roomvane/control_center.h"
#include "roomvane/login_logic.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_logic.h"
#include "common/config_ini.h"
#include "common/utf8.h"
#include "media/device_models.h"
#include "media/rtc_contract.h"
#include "media/rtc_handler_mgr.h"
#include "platform/glog/glog.h"
#include "platform/soui/events.h"
#include "platform/soui/layout_size.h"

namespace {

const int kTeacherIdentity = 1;
// Where the dialog hangs from the classroom window's top right corner.
const float kRightInsetDp = 38.0f;
const float kTopInsetDp = 68.0f;

SControlCenter* Center() { return SControlCenter::GetInstance(); }

CRoomModel* Room()
{
    SControlCenter* center = Center();
    return center ? center->GetRoomModel() : nullptr;
}

CLoginLogic* Login()
{
    SControlCenter* center = Center();
    return center ? center->GetLoginLogic() : nullptr;
}

// Without a login object nobody counts as a teacher, so the second-camera controls are hidden.
bool IsTeacher()
{
    CLoginLogic* login = Login();
    return login && login->GetIdentity() == kTeacherIdentity;
}

// Any missing link in the chain gives null, which the enumeration treats as no devices present.
std::shared_ptr<IRtcHandler> Engine()
{
    SControlCenter* center = Center();
    CRoomLogic* logic = center ? center->GetRoomLogic() : nullptr;
    std::shared_ptr<CRtcHandlerMgr> manager = logic ? logic->GetRtcHandlerMgr() : nullptr;
    return manager ? manager->GetRtcHandler() : nullptr;
}

std::wstring CurrentDevice(const std::shared_ptr<CCameraModel>& model)
{
    return model ? model->GetCurrentDevice() : std::wstring();
}

int Px(float dp, int scale) { return SOUI::SLayoutSize(dp, SOUI::SLayoutSize::dp).toPixelSize(scale); }

}  // namespace

CLiveDevicesDlg::CLiveDevicesDlg() : SOUI::SHostDialog(L"LAYOUT:XML_LIVE_DEVICES") {}

BOOL CLiveDevicesDlg::OnInitDialog(HWND, LPARAM)
{
    PositionDialog();
    if (CLoginLogic* login = Login())
        login->InitDevices();
    if (SControlCenter* center = Center())
        if (CRoomLogic* logic = center->GetRoomLogic())
            logic->SelectDevices();
    // The lists must be built before the combos are filled. The camera list feeds two of them.
    EnumerateCameras();
    EnumerateMicrophones();
    FillCameraCombo();
    FillMicCombo();
    FillHighMeterCombo();
    GLog::InfoLogFmt("CLiveDevicesDlg::OnInitDialog: %u cameras, %u microphones known", unsigned(m_cameras.size()),
                     unsigned(m_micphones.size()));
    SetMsgHandled(FALSE);  // the dialog's own processing goes on
    return 0;
}

void CLiveDevicesDlg::PositionDialog()
{
    RECT current = {};
    if (!GetWindowRect(&current)) {
        GLog::ErrorLog("CLiveDevicesDlg::PositionDialog: no window");
        return;
    }
    const int width = current.right - current.left;
    const int height = current.bottom - current.top;
    const int scale = GetScale();
    RECT rc = current;
    // With the parent's right edge at 1920, scale 100 and a width of 400, the right edge becomes
    // 1882 and the left 1482. An all-zero parent gives -38, and the current right edge is kept.
    rc.right = m_parentRect.right - Px(kRightInsetDp, scale);
    if (rc.right <= 0)
        rc.right = current.right;
    rc.left = rc.right - width;
    if (rc.left <= 0) {
        // Keeps its width: the left edge alone would give it a negative one.
        rc.left = current.left;
        rc.right = current.left + width;
    }
    rc.top = m_parentRect.top + Px(kTopInsetDp, scale);
    if (rc.top <= 0)
        rc.top = current.top;
    rc.bottom = rc.top + height;
    if (rc.bottom <= 0)
        rc.bottom = current.bottom;
    MoveWindow(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

// Merges the manager's devices into the list without removing or renumbering records. If the list
// holds A and B and the manager reports B and C, A stays but is marked absent, B keeps its index,
// and C is appended with the next one. A selected index therefore still means the same device
// after another enumeration.
template <class TManager>
void CLiveDevicesDlg::_Enumerate(TManager* manager, DeviceList& list, int& nextIndex)
{
    for (const std::shared_ptr<DeviceInfo>& record : list)
        record->present = false;
    // Comes after the marking, so that without a manager every known record counts as absent.
    if (!manager)
        return;
    const int count = manager->GetDeviceCount();
    for (int index = 0; index < count; ++index) {
        std::wstring name, id;
        // A device that cannot be read is skipped and uses up no index.
        if (!manager->GetDevice(index, name, id))
            continue;
        bool known = false;
        for (const std::shared_ptr<DeviceInfo>& record : list) {
            // Matched by id, not by name, so two devices of the same name get separate records.
            if (record->id == id) {
                record->present = true;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        auto record = std::make_shared<DeviceInfo>();
        // Not the manager's position, which may shift when devices come and go.
        record->index = nextIndex++;
        record->id = id;
        record->name = name;
        record->present = true;
        list.push_back(record);
    }
}

void CLiveDevicesDlg::EnumerateCameras()
{
    // The local shared pointer keeps the engine alive while its manager is used through a raw
    // pointer.
    std::shared_ptr<IRtcHandler> engine = Engine();
    _Enumerate(engine ? engine->GetCameraManager() : nullptr, m_cameras, m_nextCameraIndex);
}

void CLiveDevicesDlg::EnumerateMicrophones()
{
    std::shared_ptr<IRtcHandler> engine = Engine();
    _Enumerate(engine ? engine->GetAudInputManager() : nullptr, m_micphones, m_nextMicphoneIndex);
}

void CLiveDevicesDlg::_FillCombo(const wchar_t* comboName, const DeviceList& list, const std::wstring& current,
                                 int& selected, bool (CLiveDevicesDlg::*handler)(SOUI::EventArgs*))
{
    SOUI::SComboBox* combo = FindChildByName2<SOUI::SComboBox>(comboName);
    if (!combo)
        return;
    for (const std::shared_ptr<DeviceInfo>& record : list) {
        if (!record->present)
            continue;
        // Appended: a list with absent records before present ones has fewer
        // items than records.
        const std::wstring text = L"  " + record->name;
        // The record's index travels as item data because item positions differ once absent
        // records are skipped: if the first of two records is absent, item 0 belongs to the
        // second.
        const int item = combo->InsertItem(combo->GetCount(), text.c_str(), 0, LPARAM(record->index));
        // With no current device, or one that is not present, nothing is preselected and
        // `selected` keeps its value.
        if (!current.empty() && record->id == current) {
            combo->SetCurSel(item);
            selected = record->index;
        }
    }
    // Subscribed after the preselection, so on a first fill SetCurSel does not reach the handler;
    // `selected` is set directly instead.
    combo->GetEventSet()->subscribeEvent(SOUI::EVT_CB_SELCHANGE, handler, this);
}

void CLiveDevicesDlg::FillCameraCombo()
{
    CRoomModel* room = Room();
    _FillCombo(L"cameras_combox", m_cameras, room ? CurrentDevice(room->GetCameraModel()) : std::wstring(),
               m_selectedCamera, &CLiveDevicesDlg::OnCameraSelChanged);
}

void CLiveDevicesDlg::FillMicCombo()
{
    CRoomModel* room = Room();
    std::shared_ptr<CMicphoneModel> model = room ? room->GetMicphoneModel() : nullptr;
    _FillCombo(L"micphones_combox", m_micphones, model ? model->GetCurrentDevice() : std::wstring(), m_selectedMicphone,
               &CLiveDevicesDlg::OnMicSelChanged);
}

void CLiveDevicesDlg::FillHighMeterCombo()
{
    // For anyone else the label and combo are hidden and never filled, so the second-camera
    // selection stays as it was.
    if (!IsTeacher()) {
        if (SOUI::SWindow* label = FindChildByName(L"highmeters_text"))
            label->SetVisible(FALSE, TRUE);
        if (SOUI::SWindow* combo = FindChildByName(L"highmeters_combox"))
            combo->SetVisible(FALSE, TRUE);
        return;
    }
    CRoomModel* room = Room();
    // Uses the same list as the first camera combo, so both selections index the same records.
    _FillCombo(L"highmeters_combox", m_cameras, room ? CurrentDevice(room->GetHighmeterModel()) : std::wstring(),
               m_selectedHighmeter, &CLiveDevicesDlg::OnHighMeterSelChanged);
}

bool CLiveDevicesDlg::_TakeSelection(SOUI::EventArgs* e, int& selected)
{
    // A null event, a sender that is not a combo box or an empty selection all end in -1, and the
    // stored choice is left alone.
    SOUI::SComboBox* combo = e ? dynamic_cast<SOUI::SComboBox*>(e->sender) : nullptr;
    const int item = combo ? combo->GetCurSel() : -1;
    if (item < 0)
        return false;
    selected = static_cast<int>(combo->GetItemData(item));
    return true;
}

bool CLiveDevicesDlg::OnCameraSelChanged(SOUI::EventArgs* e) { return _TakeSelection(e, m_selectedCamera); }

bool CLiveDevicesDlg::OnMicSelChanged(SOUI::EventArgs* e) { return _TakeSelection(e, m_selectedMicphone); }

bool CLiveDevicesDlg::OnHighMeterSelChanged(SOUI::EventArgs* e) { return _TakeSelection(e, m_selectedHighmeter); }

void CLiveDevicesDlg::Save()
{
    CLoginLogic* login = Login();
    std::shared_ptr<CConfigIni> config = login ? login->GetDeviceConfig() : nullptr;
    if (!config) {
        GLog::ErrorLog("CLiveDevicesDlg::Save: no device settings, the dialog stays open");
        return;
    }
    const bool teacher = IsTeacher();
    // Absent records are searched too, so a chosen device that has since been marked absent is
    // still saved. An index that matches no record leaves its setting unchanged.
    for (const std::shared_ptr<DeviceInfo>& record : m_cameras) {
        if (record->index == m_selectedCamera)
            config->SetCameraDev(WStringToUtf8(record->id));
        // A separate test, not an else: one camera may be chosen for both roles.
        if (teacher && record->index == m_selectedHighmeter)
            config->SetCamera2Dev(WStringToUtf8(record->id));
    }
    for (const std::shared_ptr<DeviceInfo>& record : m_micphones)
        if (record->index == m_selectedMicphone)
            config->SetMicphoneDev(WStringToUtf8(record->id));
    if (!config->Save())
        GLog::ErrorLog("CLiveDevicesDlg::Save: the settings file was not written");
    GLog::InfoLogFmt("CLiveDevicesDlg::Save: camera=%d micphone=%d highmeter=%d", m_selectedCamera, m_selectedMicphone,
                     teacher ? m_selectedHighmeter : 0);
    EndDialog(kResultSaved);
}

// Choices live only in members until Save, so cancelling writes none of them to the settings.
void CLiveDevicesDlg::OnCancel() { EndDialog(kResultCancelled); }
