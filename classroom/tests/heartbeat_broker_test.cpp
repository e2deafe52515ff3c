// The messaging heart beat as Roomvane wires it, over a real mosquitto broker
// (started by the test's fixture step): this process is student 2002 with the
// application controller, its media host and the room logic's RTM manager;
// the teacher (1001) is a messaging peer in a child process. With a heart-beat
// interval set, the signalling's "TavixHeartBeat" message goes out on the
// class channel at that interval.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "roomvane/control_center.h"
#include "classroom/room/room_logic.h"
#include "classroom/tests/support/room_test_support.h"
#include "media/rtm_handler_mgr.h"
#include "media/tests/rtm_test_support.h"
#include "tests/support/peer_process.h"

namespace {

const unsigned kWaitMs = 30000;
const int kIntervalMs = 400;

class HeartbeatBroker : public roomtest::CRoomTest {
protected:
    void SetUp() override
    {
        const int port = std::atoi(vanetest::FixtureValue("MQTT_PORT").c_str());
        ASSERT_GT(port, 0) << "no broker from the fixture step";
        const std::string setting = "VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(port);
        _putenv(setting.c_str());
    }
    void TearDown() override
    {
        if (manager)
            manager->Uninitialize();
        manager.reset();
        roomtest::CRoomTest::TearDown();
    }

    std::shared_ptr<CRtmHandlerMgr> manager;
    std::shared_ptr<CRecordingListener> listener = std::make_shared<CRecordingListener>();
};

TEST_F(HeartbeatBroker, TheSignallingsHeartBeatGoesOutAtTheInterval)
{
    vanetest::CPeerProcess teacher;
    ASSERT_TRUE(teacher.Start(L"rtm_class_peer.exe", L"1001 tok-1001 s42"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return teacher.lines.Has("ready"); }, kWaitMs)) << teacher.lines.All();
    teacher.Send("login");
    ASSERT_TRUE(vanetest::WaitUntil([&] { return teacher.lines.Has("joined"); }, kWaitMs)) << teacher.lines.All();

    SControlCenter* center = CreateController(0, 2002);
    ASSERT_NE(center, nullptr);
    CRoomLogic* logic = center->GetRoomLogic();
    ASSERT_TRUE(logic->CheckRtcRtm());
    manager = logic->GetRtmHandlerMgr();
    ASSERT_NE(manager, nullptr);
    SignalInfo info;
    info.type = 1;
    info.appId = L"app1";
    info.channelId = "s42";
    info.uid = 2002;
    info.token = "tok-2002";
    info.heartbeatIntervalMs = kIntervalMs;
    ASSERT_EQ(manager->Initialize(2002, {info}), 0);
    manager->SetEventHandler(listener);
    manager->Login();
    ASSERT_TRUE(WaitForReport(*listener, "joined", kWaitMs)) << listener->All();

    // Five heart beats, each stamped when it reaches the teacher.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::string text;
    int from = 0;
    for (int i = 0; i < 5; ++i) {
        const int at = teacher.lines.WaitFor("msg 2002 ", kWaitMs, static_cast<size_t>(from));
        ASSERT_GE(at, 0) << "heart beat " << i << "\n" << teacher.lines.All();
        arrivals.push_back(std::chrono::steady_clock::now());
        from = at + 1;
        if (text.empty())
            text = teacher.lines.All();
    }
    const long long spanMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(arrivals.back() - arrivals.front()).count();
    // Four intervals between the first and the fifth; a late first arrival can
    // shorten the span a little, a loaded machine lengthen it.
    EXPECT_GE(spanMs, 4 * kIntervalMs - 300) << teacher.lines.All();
    EXPECT_LE(spanMs, 4 * kIntervalMs + 8000) << teacher.lines.All();

    // Each is the signalling's heart-beat message in the student's name.
    const size_t start = text.find("msg 2002 ");
    ASSERT_NE(start, std::string::npos);
    const std::string body = text.substr(start + 9, text.find('\n', start) - start - 9);
    cJSON* message = cJSON_Parse(body.c_str());
    ASSERT_NE(message, nullptr) << body;
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(message, "cmdType")), "TavixHeartBeat") << body;
    EXPECT_EQ(cJSON_GetObjectItem(message, "UID")->valuedouble, 2002.0) << body;
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(message, "courseID")), "42") << body;
    cJSON_Delete(message);
    teacher.Send("quit");
}

}  // namespace
