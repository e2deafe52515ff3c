// The messaging event window takes no address from a message: another process
// posts its message numbers with made-up parameters, among them the address of
// a live record of ours, and nothing is read, reported or freed; the next real
// record is handed out as usual.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "media/tests/neutral_rtm_handler.h"
#include "media/tests/rtm_test_support.h"
#include "tests/support/peer_process.h"

namespace {

std::atomic<int> g_freed{0};
struct CCountedJoined : RtmChannelJoined {
    ~CCountedJoined() override { ++g_freed; }
};

TEST(RtmEventWindow, ForeignPostsAreNeitherReadNorFreed)
{
    auto host = std::make_shared<CTestMediaHost>();
    SetMediaHost(host);
    auto manager = std::make_shared<CRtmHandlerMgr>();
    host->SetManager(manager);
    // The handler keeps the sink it is given, to hand it records as the service would.
    auto factory = std::make_shared<CNeutralRtmFactory<CNeutralRtmHandler>>(1, "keeper");
    manager->RegisterFactory(factory);
    ASSERT_TRUE(manager->Start());
    SignalInfo info;
    info.type = 1;
    info.appId = L"app1";
    info.uid = 1001;
    ASSERT_EQ(manager->Initialize(1001, {info}), 0);
    auto listener = std::make_shared<CRecordingListener>();
    manager->SetEventHandler(listener);
    manager->Login();

    // A live record of ours whose address the other process posts.
    CCountedJoined* bait = new CCountedJoined();
    // The window is named by its handle: other test programs may have event
    // windows of the same class meanwhile.
    HWND window = CRtmMsgWrap::GetInstance()->GetWindow();
    char args[64];
    std::snprintf(args, sizeof(args), "%llx %llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bait)));
    vanetest::CPeerProcess poster;
    ASSERT_TRUE(poster.Start(L"rtm_window_poster.exe", std::wstring(args, args + strlen(args))));
    ASSERT_TRUE(
        vanetest::WaitUntil([&] { return poster.lines.Has("posted ") || poster.lines.Has("no window"); }, 30000));
    EXPECT_TRUE(poster.lines.Has("posted 60")) << poster.lines.All();
    EXPECT_EQ(poster.Wait(30000), 0);

    // A real record after the foreign posts: once it is reported, every
    // foreign message before it has been handled too.
    auto sink = factory->last->sink.lock();
    ASSERT_NE(sink, nullptr);
    sink->OnRtmMsg(kRtmChannelJoined, std::make_unique<CCountedJoined>(), 1);
    ASSERT_TRUE(WaitForReport(*listener, "joined")) << listener->All();
    EXPECT_TRUE(PumpRtmEvents());
    EXPECT_EQ(listener->Lines(), std::vector<std::string>{"joined"}) << "a foreign post was taken as a record";
    EXPECT_EQ(g_freed.load(), 1) << "only our own record was freed";
    EXPECT_EQ(manager->GetSignalState(1), kSignalInChannel);
    delete bait;
    EXPECT_EQ(g_freed.load(), 2);

    manager->Stop();
    host->SetManager(nullptr);
    SetMediaHost(nullptr);
}

}  // namespace
