// What the video tiles' tests share: one kit application over the resource
// library from the build folder with the tile classes and a test-only
// real-window handler, the real controller with the sample class, the
// audio/video layer working alone with its call trace, hosts built from
// inline layouts, and the tile rows read back from the kit's tree dump.
#pragma once

#include <windows.h>

#include <cjson/cJSON.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/model/room_model.h"
#include "classroom/room/room_logic.h"
#include "classroom/tests/support/room_test_support.h"
#include "classroom_ui/student_tiles.h"
#include "classroom_ui/teacher_tile.h"
#include "classroom_ui/video_render_wnd.h"
#include "media/rtc_handler_mgr.h"
#include "media/tests/rtc_trace.h"
#include "platform/soui/app.h"
#include "platform/soui/realwnd.h"
#include "platform/soui/test_hooks.h"
#include "platform/soui/tests/kit_fixture.h"
#include "tests/support/broker.h"
#include "tests/support/kit_app.h"
#include "tests/support/test_env.h"

namespace tilestest {

// Makes a render window for each "VideoRenderWnd" element as the program's
// handler does (host window as parent, at 0,0 with size 0, WM_INITDIALOG at
// once, kept as the element's data) and releases it when its element goes.
class CTestRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override
    {
        if (wnd->GetRealWndParam().m_strClassName != L"VideoRenderWnd")
            return nullptr;
        HWND host = wnd->GetContainer()->GetHostHwnd();
        auto* render = new CVideoRenderWnd;
        render->Create(host, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0);
        render->SendMessage(WM_INITDIALOG, 0, 0);
        wnd->SetData(render);
        return render->m_hWnd;
    }
    void OnRealWndDestroy(SOUI::SRealWnd* wnd) override
    {
        auto* render = static_cast<CVideoRenderWnd*>(wnd->GetData());
        if (!render)
            return;
        wnd->SetData(nullptr);
        if (render->IsWindow())
            render->DestroyWindow();
        render->Release();
    }
    BOOL OnRealWndInit(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SOUI::SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SOUI::SRealWnd*, const SOUI::CRect&) override { return FALSE; }
};

inline SOUI::SApplication& App()
{
    static SOUI::SApplication* app = [] {
        SOUI::SApplication* made = vanetest::MakeKitApp(vanetest::LoadResourceLibrary());
        // the classes of the tiles, in the order the program registers them
        made->RegisterWindowClass<CStudentCtrlWnd>();
        made->RegisterWindowClass<CStudentRealWnd>();
        made->RegisterWindowClass<CTeacherCtrlWnd>();
        made->RegisterWindowClass<CTeacherRealWnd>();
        made->RegisterWindowClass<CTopCtrlWnd>();
        made->RegisterWindowClass<CTopRealWnd>();
        SOUI::SAutoRefPtr<CTestRealWndHandler> handler;
        handler.Attach(new CTestRealWndHandler);
        made->SetRealWndHandler(handler);
        return made;
    }();
    return *app;
}

const unsigned kWaitMs = 10000;

// The kit's tree dump of a host, parsed; freed with the object.
class CTreeDump {
public:
    explicit CTreeDump(SOUI::SHostWnd& host) : m_root(cJSON_Parse(SOUI::testhooks::DumpTree(host).c_str())) {}
    ~CTreeDump() { cJSON_Delete(m_root); }
    CTreeDump(const CTreeDump&) = delete;
    CTreeDump& operator=(const CTreeDump&) = delete;

    // The first element named `name` (depth first), or null.
    const cJSON* Find(const char* name) const { return _Find(m_root, name); }
    static const cJSON* FindIn(const cJSON* node, const char* name) { return _Find(node, name); }
    // The children of `parent` of class `cls`, in order.
    static std::vector<const cJSON*> ChildrenOfClass(const cJSON* parent, const char* cls)
    {
        std::vector<const cJSON*> found;
        const cJSON* children = parent ? cJSON_GetObjectItemCaseSensitive(parent, "children") : nullptr;
        for (const cJSON* child = children ? children->child : nullptr; child; child = child->next)
            if (Text(child, "class") == cls)
                found.push_back(child);
        return found;
    }
    static std::string Text(const cJSON* node, const char* key)
    {
        const cJSON* item = node ? cJSON_GetObjectItemCaseSensitive(node, key) : nullptr;
        return cJSON_IsString(item) ? item->valuestring : std::string();
    }
    static bool Visible(const cJSON* node) { return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(node, "visible")); }
    static RECT Rect(const cJSON* node)
    {
        RECT rc = {0, 0, 0, 0};
        const cJSON* r = cJSON_GetObjectItemCaseSensitive(node, "rect");
        if (cJSON_GetArraySize(r) == 4) {
            rc.left = cJSON_GetArrayItem(r, 0)->valueint;
            rc.top = cJSON_GetArrayItem(r, 1)->valueint;
            rc.right = cJSON_GetArrayItem(r, 2)->valueint;
            rc.bottom = cJSON_GetArrayItem(r, 3)->valueint;
        }
        return rc;
    }

private:
    static const cJSON* _Find(const cJSON* node, const char* name)
    {
        if (!node)
            return nullptr;
        if (Text(node, "name") == name)
            return node;
        const cJSON* children = cJSON_GetObjectItemCaseSensitive(node, "children");
        for (const cJSON* child = children ? children->child : nullptr; child; child = child->next)
            if (const cJSON* found = _Find(child, name))
                return found;
        return nullptr;
    }

    cJSON* m_root;
};

// One tile as a row's dump shows it: its slot (place among the tiles) and
// its left and right edges relative to the row.
struct STileSeen {
    int slot;
    int left;
    int right;
    bool operator==(const STileSeen& o) const { return slot == o.slot && left == o.left && right == o.right; }
};

inline std::ostream& operator<<(std::ostream& os, const STileSeen& t)
{
    return os << "{slot " << t.slot << ": " << t.left << "-" << t.right << "}";
}

// The tiles of the row named `row` whose tiles are of class `cls`, in
// slot order.
inline std::vector<const cJSON*> RowTiles(const CTreeDump& dump, const char* row, const char* cls)
{
    const cJSON* rowNode = dump.Find(row);
    const cJSON* children = rowNode ? cJSON_GetObjectItemCaseSensitive(rowNode, "children") : nullptr;
    for (const cJSON* child = children ? children->child : nullptr; child; child = child->next)
        if (CTreeDump::Text(child, "name") == "stusVideoContainer")
            return CTreeDump::ChildrenOfClass(child, cls);
    return {};
}

// The visible tiles of the row named `row` whose tiles are of class `cls`.
inline std::vector<STileSeen> VisibleTiles(const CTreeDump& dump, const char* row, const char* cls)
{
    std::vector<STileSeen> seen;
    const RECT rowRect = CTreeDump::Rect(dump.Find(row));
    std::vector<const cJSON*> tiles = RowTiles(dump, row, cls);
    for (size_t slot = 0; slot < tiles.size(); ++slot) {
        if (!CTreeDump::Visible(tiles[slot]))
            continue;
        const RECT rc = CTreeDump::Rect(tiles[slot]);
        seen.push_back(STileSeen{int(slot), int(rc.left - rowRect.left), int(rc.right - rowRect.left)});
    }
    return seen;
}

// The controller with the sample class, the kit application and the
// audio/video layer alone; hosts made by a test are destroyed after it.
class CTilesTest : public roomtest::CRoomTest {
protected:
    static void SetUpTestSuite()
    {
        App();
        vanetest::UseNoBroker();
    }

    void TearDown() override
    {
        m_hosts.DestroyAll();
        if (SControlCenter* center = SControlCenter::GetInstance())
            if (CRoomLogic* logic = center->GetRoomLogic())
                logic->StopRtcRtm();
        roomtest::CRoomTest::TearDown();
    }

    // A controller for the identity (1 the teacher, else the student with
    // that uid), the class started or not.
    void Enter(int identity, int ownStudentUid = 2001, bool started = true)
    {
        SControlCenter* center = CreateController(identity, ownStudentUid);
        ASSERT_NE(center, nullptr);
        m_room = center->GetRoomModel();
        m_logic = center->GetRoomLogic();
        ASSERT_TRUE(m_room && m_logic);
        m_room->SetClassStarted(started);
    }

    // The audio/video engine set up and ready (not joined).
    void StartEngine()
    {
        ASSERT_TRUE(m_logic->CheckRtcRtm());
        ASSERT_TRUE(m_logic->InitRtc());
        ASSERT_TRUE(m_logic->GetRtcHandlerMgr() && m_logic->GetRtcHandlerMgr()->IsReady());
    }

    // A student of the class, online or not, with its video index when given.
    StudentPtr AddStudent(int uid, int auid, const wchar_t* name, bool online)
    {
        ClassUserInfo info;
        info.uid = uid;
        info.name = name;
        info.auid = auid;
        info.auid2 = auid + 1;
        m_room->AddStudent(info);
        StudentPtr student = m_room->FindStudentByUid(uid);
        if (student)
            SetOnline(student, online);
        return student;
    }
    static void SetOnline(const StudentPtr& student, bool online)
    {
        if (student && student->GetRtcUser())
            student->GetRtcUser()->SetInChannel(online);
    }
    StudentPtr Student(int uid) { return m_room->FindStudentByUid(uid); }

    // A host over an inline layout ("<SOUI ...><root>...</root></SOUI>"),
    // created as a hidden pop-up unless shown.
    template <class T = SOUI::SHostWnd>
    SOUI::SAutoRefPtr<T> MakeHost(const char* layout, bool show = false, int x = 0, int y = 0)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(layout));
        auto* made = new T(nullptr);
        made->SetLayoutXml(doc.first_child());
        if (show)
            return m_hosts.Show(made, x, y);
        SOUI::SAutoRefPtr<T> host = m_hosts.Own(made);
        host->Create(nullptr, WS_POPUP, 0, x, y, 0, 0);
        return host;
    }

    kittest::CHostOwner m_hosts;
    CRoomModel* m_room = nullptr;
    CRoomLogic* m_logic = nullptr;
};

// The engine's calls named `name` ("setupLocalVideo", "setupRemoteVideo")
// after `mark`, as "uid/mode/view" texts.
inline std::vector<std::string> Binds(size_t mark, const std::string& name)
{
    std::vector<std::string> out;
    for (const rtctest::TraceEntry& e : rtctest::CallsSince(mark, name))
        out.push_back(e.Field("uid") + "/" + e.Field("renderMode") + "/" + e.Field("view"));
    return out;
}

}  // namespace tilestest
