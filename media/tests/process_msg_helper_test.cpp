// The helper link's JSON layer: the exact text of every command, the envelope
// uid, the lenient readers, and the reply dispatcher fed with good and hostile
// texts.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/media_host.h"
#include "media/process_link_protocol.h"
#include "media/process_msg_helper.h"
#include "tests/support/fakes/main_process_recorder.h"

namespace {

// Checks the JSON texts of the helper link in both directions, with no pipe behind them. The test
// class installs a fake host, which decides the envelope uid, and a helper whose send override
// writes each text into the recorder that also receives the handler's notices, so one ordered list
// shows both. Outgoing tests compare complete strings. Incoming ones pass raw text to
// OnProcessMessage and compare both its return value and the recorded call. The last tests skip
// the helper and run the ProcessLink readers on parsed JSON.
class CFakeHost : public IMediaHost {
public:
    // What GetEnvelopeUid answers. With false the helper has to leave the UID key out of the
    // envelope altogether.
    bool hasUid = false;
    uint32_t uid = 0;
    std::shared_ptr<CRtcHandlerMgr> GetRtcHandlerMgr() override { return nullptr; }
    std::shared_ptr<CRtmHandlerMgr> GetRtmHandlerMgr() override { return nullptr; }
    void GetShareScreenMaxSize(int& width, int& height) override { width = height = 0; }
    bool GetEnvelopeUid(uint32_t& value) override
    {
        // The value is written even when the answer is false, so a helper that ignored the answer
        // would send "UID":0 and fail the exact comparison.
        value = uid;
        return hasUid;
    }
    std::wstring GetResourceText(const std::wstring&) override { return std::wstring(); }
};

// Keeps what would go to the channel, in order with the handler's notices.
class CCapturingHelper : public CMainProcessMsgMgrHelper {
public:
    // The base class gets the handler for its notices and an empty channel pointer, so a text can
    // be observed only through the SendProcessMessage override.
    CCapturingHelper(std::shared_ptr<vanetest::CMainProcessRecorder> handler)
        : CMainProcessMsgMgrHelper(handler, std::weak_ptr<CProcessMessageMgr>()), m_handler(handler)
    {
    }
    // The "sent " prefix tells a command from a handler notice in the shared list, which is what
    // lets a case demand that the notice comes before the command.
    void SendProcessMessage(const char* text) override { m_handler->Add(std::string("sent ") + text); }

private:
    std::shared_ptr<vanetest::CMainProcessRecorder> m_handler;
};

class ProcessMsgHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helper reaches the host through a global, so each test installs a fresh one; tests
        // then change hasUid and uid through this kept pointer.
        host = std::make_shared<CFakeHost>();
        SetMediaHost(host);
        handler = std::make_shared<vanetest::CMainProcessRecorder>();
        helper = std::make_unique<CCapturingHelper>(handler);
    }
    // Clears the global so that the fake host of one test cannot answer in the next.
    void TearDown() override { SetMediaHost(nullptr); }

    std::shared_ptr<CFakeHost> host;
    std::shared_ptr<vanetest::CMainProcessRecorder> handler;
    std::unique_ptr<CCapturingHelper> helper;
};

// Makes a handle from a plain number. No such window exists; the code under test only has to carry
// the value as text.
HWND AsWindow(INT_PTR value) { return reinterpret_cast<HWND>(value); }

TEST_F(ProcessMsgHelperTest, EveryCommandHasItsExactText)
{
    host->hasUid = true;
    host->uid = 3000000000u;  // unsigned: above the signed range
    struct Case {
        std::function<void(CMainProcessMsgMgrHelper&)> send;
        std::vector<std::string> expected;
    };
    // The head shared by all expected texts. The uid must be printed unsigned: 3000000000 read as
    // a signed 32-bit number would come out as -1294967296.
    const std::string env = "{\"UID\":3000000000,\"cmdType\":";
    // Window handles travel as upper-case hexadecimal without a prefix, while the recorder's
    // notice shows them in decimal: 656 is 2*256 + 9*16, hence "290", and 11259375 is "ABCDEF".
    // Wide text is sent as UTF-8, so the accented letter becomes the bytes C3 A9.
    const Case cases[] = {
        {[](CMainProcessMsgMgrHelper& h) { h.SendShareScreenMaxEncodingSize(1280, 720); },
         {"sent " + env + "\"ShareScreenMaxEncodingSize\",\"cmdParam\":{\"width\":1280,\"height\":720}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendSetCamera(L"cam-\u00e9"); },
         {"sent " + env + "\"SetCamera\",\"cmdParam\":{\"id\":\"cam-\xc3\xa9\"}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendRtcLoginInfo(1, L"app", "room 7", 4294967295u, "tok\"en"); },
         {"sent " + env +
          "\"RtcLoginInfo\",\"cmdParam\":{\"rtctype\":1,\"appid\":\"app\",\"channel\":\"room 7\","
          "\"camUid\":4294967295,\"camToken\":\"tok\\\"en\"}}"}},
        // The same from the audio/video records.
        {[](CMainProcessMsgMgrHelper& h) {
             RtcHandlerKey key;
             key.kind = 2;
             key.appId = L"a2";
             RtcLoginInfo login;
             login.channelName = "ch";
             // 2147483648 is 2^31, the first uid that a signed int cannot hold.
             login.uid = 2147483648u;
             login.token = "t";
             h.SendRtcLoginInfo(key, login);
         },
         {"sent " + env +
          "\"RtcLoginInfo\",\"cmdParam\":{\"rtctype\":2,\"appid\":\"a2\",\"channel\":\"ch\","
          "\"camUid\":2147483648,\"camToken\":\"t\"}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendJoinRtc(); }, {"sent " + env + "\"JoinRtc\",\"cmdParam\":{}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendLeaveRtc(); }, {"sent " + env + "\"LeaveRtc\",\"cmdParam\":{}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendHeartBeat(); }, {"sent " + env + "\"HeartBeat\",\"cmdParam\":{}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendCloseWnd(); }, {"sent " + env + "\"CloseWnd\",\"cmdParam\":{}}"}},
        // The request notice comes first, then the command.
        {[](CMainProcessMsgMgrHelper& h) { h.SendOpenCamera(true, AsWindow(656)); },
         {"OpenCameraRequest(1,656)",
          "sent " + env + "\"OpenCamera\",\"cmdParam\":{\"action\":1,\"viewptr\":\"290\"}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendOpenCamera(false, nullptr); },
         {"OpenCameraRequest(0,0)", "sent " + env + "\"OpenCamera\",\"cmdParam\":{\"action\":0,\"viewptr\":\"0\"}}"}},
        {[](CMainProcessMsgMgrHelper& h) { h.SendShareScreen(true, 2, AsWindow(0xABCDEF), -1, 0, 1920, 1080); },
         {"ShareScreenRequest(1,2,11259375,-1,0,1920,1080)",
          "sent " + env +
              "\"ShareScreen\",\"cmdParam\":{\"action\":1,\"shareType\":2,\"shareWnd\":\"ABCDEF\",\"left\":-1,"
              "\"top\":0,\"right\":1920,\"bottom\":1080}}"}},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty list. The comparison covers the whole list, so an extra
        // notice or a second send fails as well.
        handler->Clear();
        c.send(*helper);
        EXPECT_EQ(handler->Calls(), c.expected);
    }
}

TEST_F(ProcessMsgHelperTest, EnvelopeLeavesUidOutWithoutIdentity)
{
    host->hasUid = false;
    helper->SendJoinRtc();
    // The second way to have no identity: no host at all instead of one that answers false. Both
    // must give the same envelope.
    SetMediaHost(nullptr);
    helper->SendHeartBeat();
    const std::vector<std::string> expected = {"sent {\"cmdType\":\"JoinRtc\",\"cmdParam\":{}}",
                                               "sent {\"cmdType\":\"HeartBeat\",\"cmdParam\":{}}"};
    EXPECT_EQ(handler->Calls(), expected);
}

TEST_F(ProcessMsgHelperTest, DispatcherTurnsRepliesIntoCalls)
{
    struct Case {
        const char* text;
        // The expected return value. It is true once cmdType names a known reply, even if its
        // parameters are missing and no call follows.
        bool handled;
        const char* call;  // "" when no call may happen
    };
    // The numeric cases show the reading rules: " 960px" gives 960, a missing key gives 0, a uid
    // of -1 gives 0 and a width of 1e12 stops at 2147483647. A result counts as success only as 1
    // or "1"; 2 and true both give 0. The cmdType itself is matched exactly, including case and
    // trailing spaces.
    const Case cases[] = {
        {"{\"UID\":0,\"cmdType\":\"RtcJoined\",\"cmdParam\":{}}", true, "RtcJoined"},
        {"{\"cmdType\":\"RtcJoined\"}", true, "RtcJoined"},  // no parameters needed
        {"{\"cmdType\":\"RtcJoinFailed\",\"cmdParam\":{}}", true, "RtcJoinFailed"},
        {"{\"cmdType\":\"RtcLeft\",\"cmdParam\":{}}", true, "RtcLeft"},
        {"{\"cmdType\":\"FirstLocalVideoFrame\",\"cmdParam\":{\"rtcuid\":4294967295,\"width\":1280,\"height\":720,"
         "\"elapsed\":35}}",
         true, "FirstLocalVideoFrame(4294967295,1280,720,35)"},
        // Numbers as text, keys in another case.
        {"{\"cmdType\":\"FirstLocalVideoFrame\",\"cmdParam\":{\"RTCUID\":\"3000000000\",\"Width\":\" 960px\","
         "\"height\":\"-5\"}}",
         true, "FirstLocalVideoFrame(3000000000,960,-5,0)"},
        {"{\"cmdType\":\"FirstLocalVideoFrame\",\"cmdParam\":{\"rtcuid\":-1,\"width\":1e12}}", true,
         "FirstLocalVideoFrame(0,2147483647,0,0)"},
        {"{\"cmdType\":\"VideoDeviceStateChanged\",\"cmdParam\":{\"deviceId\":\"usb#1\",\"deviceState\":4,"
         "\"deviceType\":3}}",
         true, "VideoDeviceStateChanged(usb#1,3,4)"},
        {"{\"cmdType\":\"VideoDeviceStateChanged\",\"cmdParam\":{\"deviceId\":7}}", true,
         "VideoDeviceStateChanged(,0,0)"},
        {"{\"cmdType\":\"LocalVideoStateChanged\",\"cmdParam\":{\"streamState\":3,\"streamError\":\"3\"}}", true,
         "LocalVideoStateChanged(3,3)"},
        {"{\"cmdType\":\"ShareScreenResult\",\"cmdParam\":{\"result\":1,\"error\":0}}", true, "ShareScreenResult(1,0)"},
        {"{\"cmdType\":\"ShareScreenResult\",\"cmdParam\":{\"result\":2,\"error\":0}}", true, "ShareScreenResult(0,0)"},
        {"{\"cmdType\":\"ShareScreenResult\",\"cmdParam\":{\"result\":\"1\"}}", true, "ShareScreenResult(1,0)"},
        {"{\"cmdType\":\"ShareScreenResult\",\"cmdParam\":{\"result\":true}}", true, "ShareScreenResult(0,0)"},
        {"{\"cmdType\":\"ShowHighmeterResult\",\"cmdParam\":{\"result\":1,\"error\":9}}", true,
         "ShowHighmeterResult(1,9)"},
        // A reply with parameters but without "cmdParam" (or a non-object) tells nobody.
        {"{\"cmdType\":\"ShareScreenResult\"}", true, ""},
        {"{\"cmdType\":\"FirstLocalVideoFrame\",\"cmdParam\":[1,2]}", true, ""},
        // Hostile or broken texts: no call, no crash.
        {"", false, ""},
        {"not json", false, ""},
        {"{\"cmdType\":\"rtcjoined\",\"cmdParam\":{}}", false, ""},
        {"{\"cmdType\":\"RtcJoined \",\"cmdParam\":{}}", false, ""},
        {"{\"cmdType\":7,\"cmdParam\":{}}", false, ""},
        {"{\"cmdParam\":{}}", false, ""},
        {"[\"RtcJoined\"]", false, ""},
        {"{\"cmdType\":\"JoinRtc\",\"cmdParam\":{}}", false, ""},  // a command, not a reply
        {"{\"cmdType\":\"RtcJoined\",\"cmdParam\":{}", false, ""},  // cut short
    };
    for (const Case& c : cases) {
        handler->Clear();
        EXPECT_EQ(helper->OnProcessMessage(c.text), c.handled) << c.text;
        // "No call" must be an empty list, not a list holding one empty string, so the name is
        // added only when there is one.
        std::vector<std::string> expected;
        if (*c.call)
            expected.push_back(c.call);
        EXPECT_EQ(handler->Calls(), expected) << c.text;
    }
}

TEST_F(ProcessMsgHelperTest, DispatcherSurvivesDeepNestingAndAGoneHandler)
{
    // The brackets never close, so the text is invalid anyway. What matters is that the parser
    // gives up at its depth limit instead of using up the stack.
    std::string deep(200000, '[');
    EXPECT_FALSE(helper->OnProcessMessage(deep));
    // The known cmdType stands before the deep part, so a dispatcher that acted before the whole
    // text had parsed would leave a call in the recorder.
    std::string nested = "{\"cmdType\":\"RtcJoined\",\"cmdParam\":" + std::string(5000, '[') + "}";
    EXPECT_FALSE(helper->OnProcessMessage(nested));
    EXPECT_TRUE(handler->Calls().empty());

    // The handler is gone: replies are parsed and dropped, senders still send.
    CMainProcessMsgMgrHelper orphan{std::weak_ptr<IMainProcessMessageHandler>(), std::weak_ptr<CProcessMessageMgr>()};
    // The return value says that the text was understood, not that somebody received it.
    EXPECT_TRUE(orphan.OnProcessMessage("{\"cmdType\":\"RtcJoined\",\"cmdParam\":{}}"));
    orphan.SendOpenCamera(true, AsWindow(1));  // no channel, no handler: dropped quietly
}

TEST(ProcessLinkReaders, WindowHandlesKeepTheirLow32BitsAndSignExtend)
{
    EXPECT_EQ(ProcessLink::WindowToText(AsWindow(656)), "290");
    EXPECT_EQ(ProcessLink::WindowToText(nullptr), "0");
    // -512 is FFFFFFFFFFFFFE00 in 64 bits; only the low half, FFFFFE00, goes into the text.
    EXPECT_EQ(ProcessLink::WindowToText(AsWindow(static_cast<INT_PTR>(-512))), "FFFFFE00");

    struct Case {
        const char* json;
        INT_PTR expected;
    };
    // Reading reverses this through a signed 32-bit value: 7FFFFFFF stays positive, while 80000000
    // becomes -2147483648 before it is widened to pointer size.
    const Case cases[] = {
        {"{\"w\":\"290\"}", 656},
        {"{\"w\":\"ABCDEF\"}", 0xABCDEF},
        {"{\"w\":\"7FFFFFFF\"}", 0x7FFFFFFF},
        // Handles with the top bit of the low half set come back negative on
        // 64-bit, as the system sign-extends them.
        {"{\"w\":\"FFFFFE00\"}", -512},
        {"{\"w\":\"80000000\"}", static_cast<INT_PTR>(static_cast<int>(0x80000000u))},
        {"{\"w\":656}", 0},  // a number is not a handle text
        {"{}", 0},
    };
    for (const Case& c : cases) {
        cJSON* root = cJSON_Parse(c.json);
        // Stops here on a null tree. The checks after it are EXPECTs, which do not leave the
        // function, so the tree is freed even when one of them fails.
        ASSERT_NE(root, nullptr) << c.json;
        EXPECT_EQ(reinterpret_cast<INT_PTR>(ProcessLink::ReadWindow(root, "w")), c.expected) << c.json;
        cJSON_Delete(root);
    }
}

TEST(ProcessLinkReaders, UnsignedValuesNeverSaturateAtTwoToThe31)
{
    struct Case {
        const char* json;
        uint32_t uintValue;
        int intValue;
    };
    // The two readers differ at their limits. ReadInt stops at 2147483647, while ReadUint gives 0
    // for anything negative or above 4294967295 instead of wrapping or stopping at the end. So
    // 4294967296, which is 2^32, reads as 0 unsigned and 2147483647 signed. Text is read up to its
    // first non-digit: "12ab" is 12.
    const Case cases[] = {
        {"{\"v\":2147483648}", 2147483648u, 2147483647},
        {"{\"v\":4294967295}", 4294967295u, 2147483647},
        {"{\"v\":\"4294967295\"}", 4294967295u, 2147483647},
        {"{\"v\":\"12ab\"}", 12u, 12},
        {"{\"v\":4294967296}", 0u, 2147483647},
        {"{\"v\":\"4294967296\"}", 0u, 2147483647},
        {"{\"v\":\"99999999999999999999999\"}", 0u, 2147483647},
        {"{\"v\":-3}", 0u, -3},
        {"{\"v\":\"-3\"}", 0u, -3},
        {"{\"v\":\"x\"}", 0u, 0},
        {"{\"v\":null}", 0u, 0},
        {"{\"v\":\"\"}", 0u, 0},
    };
    for (const Case& c : cases) {
        cJSON* root = cJSON_Parse(c.json);
        ASSERT_NE(root, nullptr) << c.json;
        EXPECT_EQ(ProcessLink::ReadUint(root, "v"), c.uintValue) << c.json;
        EXPECT_EQ(ProcessLink::ReadInt(root, "v"), c.intValue) << c.json;
        cJSON_Delete(root);
    }
}

}  // namespace
