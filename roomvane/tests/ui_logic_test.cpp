// The role UI logic: which window owns its message boxes, the window stack,
// the layer notification and the choice of role.
#include "roomvane/ui_logic.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glog/glog_test_hooks.h"
#include "platform/soui/app.h"
#include "platform/soui/test_hooks.h"

namespace {

HWND MakeWindow(const wchar_t* title)
{
    return CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

class CFakeOwner : public IUILogicOwner {
public:
    HWND hwnd = nullptr;
    std::vector<int> layerCommands;
    std::vector<std::string> logBeforeLayer;
    HWND GetHwnd() override { return hwnd; }
    void OnLayerCommand(int id, INT_PTR, INT_PTR) override
    {
        layerCommands.push_back(id);
        logBeforeLayer = GLogTest::TakeCaptured();
    }
};

class UILogicTest : public ::testing::Test {
protected:
    // One application object for the whole program, never deleted (as the
    // kit's own tests keep theirs).
    static void SetUpTestSuite()
    {
        if (!s_app)
            s_app = new SOUI::SApplication(nullptr, GetModuleHandleW(nullptr));
    }
    void SetUp() override
    {
        m_owner.hwnd = MakeWindow(L"owner");
        m_other = MakeWindow(L"other");
        m_third = MakeWindow(L"third");
        ASSERT_TRUE(m_owner.hwnd && m_other && m_third);
    }
    void TearDown() override
    {
        SOUI::testhooks::PendingAnswers().clear();
        DestroyWindow(m_owner.hwnd);
        DestroyWindow(m_other);
        DestroyWindow(m_third);
    }

    // Shows a box and tells which window owned it and whether the policy was
    // off meanwhile.
    HWND BoxOwner(CUILogic& logic, bool* enabledDuringBox = nullptr)
    {
        HWND owner = nullptr;
        SOUI::testhooks::AnswerNextDialog(IDYES, [&](SOUI::SHostDialog* box) {
            owner = GetWindow(box->m_hWnd, GW_OWNER);
            if (enabledDuringBox)
                *enabledDuringBox = logic.IsEnabled();
        });
        EXPECT_EQ(IDYES, logic.MessageBox(L"Leave the class?", L"Roomvane", MB_YESNO));
        return owner;
    }

    static SOUI::SApplication* s_app;
    CFakeOwner m_owner;
    HWND m_other = nullptr;
    HWND m_third = nullptr;
};

SOUI::SApplication* UILogicTest::s_app = nullptr;

}  // namespace

TEST_F(UILogicTest, MessageBoxIsOwnedByTheTopWindow)
{
    for (int identity : {0, 1}) {  // both roles behave alike
        std::unique_ptr<CUILogic> logic(CreateUILogicForIdentity(identity));
        ASSERT_TRUE(logic);
        logic->SetOwnerWindow(&m_owner);
        bool enabledDuringBox = true;
        EXPECT_EQ(m_owner.hwnd, BoxOwner(*logic, &enabledDuringBox));  // empty stack: the classroom window
        EXPECT_FALSE(enabledDuringBox);
        EXPECT_TRUE(logic->IsEnabled());

        logic->PushTopWindow(m_other);
        logic->PushTopWindow(m_third);
        logic->PushTopWindow(m_other);  // moved to the top, not stacked twice
        EXPECT_EQ(m_other, BoxOwner(*logic));
        logic->RemoveTopWindow(m_other);
        EXPECT_EQ(m_third, logic->GetTopWindow());
        logic->RemoveTopWindow(m_third);
        EXPECT_EQ(m_owner.hwnd, logic->GetTopWindow());

        // A policy that was off stays off after the box.
        logic->Enable(0);
        BoxOwner(*logic);
        EXPECT_FALSE(logic->IsEnabled());
    }
}

TEST_F(UILogicTest, CommandPolicy)
{
    std::unique_ptr<CUILogic> logic(CreateUILogicForIdentity(1));
    ASSERT_TRUE(dynamic_cast<CUILogic_Teacher*>(logic.get()));
    logic->SetOwnerWindow(&m_owner);
    GLogTest::StartCapture();
    logic->OnNormalCommand(7, 0, 0);
    ASSERT_EQ(std::vector<int>{1}, m_owner.layerCommands);
    for (const std::string& line : m_owner.logBeforeLayer)  // the layers hear of it before the log line
        EXPECT_EQ(std::string::npos, line.find("OnNormalCommand")) << line;
    logic->Enable(0);
    logic->OnNormalCommand(7, 0, 0);
    logic->OnMutexCommand(3, 0, 0);
    EXPECT_EQ(1u, m_owner.layerCommands.size());
    logic->Enable(1);
    logic->OnMutexCommand(3, 0, 0);
    std::vector<std::string> lines = GLogTest::TakeCaptured();
    GLogTest::StopCapture();
    int normal = 0, mutex = 0;
    for (const std::string& line : lines) {
        normal += line.find("OnNormalCommand(id[7])") != std::string::npos;
        mutex += line.find("OnMutexCommand(id[3])") != std::string::npos;
    }
    EXPECT_EQ(1, normal);
    EXPECT_EQ(1, mutex);
}

TEST(CreateUILogicForIdentity, OnlyTeacherAndStudentHaveARole)
{
    std::unique_ptr<CUILogic> student(CreateUILogicForIdentity(0));
    EXPECT_TRUE(dynamic_cast<CUILogic_Student*>(student.get()));
    std::unique_ptr<CUILogic> teacher(CreateUILogicForIdentity(1));
    EXPECT_TRUE(dynamic_cast<CUILogic_Teacher*>(teacher.get()));
    for (int identity : {2, -1, 100})
        EXPECT_EQ(nullptr, CreateUILogicForIdentity(identity)) << identity;
}
