// The classroom signalling in one process: the exact texts it composes, the
// reading rules, duplicate and expiry handling with an injected clock, the
// sender checks, every handler, and the sender thread's pacing measured at
// the messaging side (the real RTM manager with our messaging layer alone).
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "classroom/signalling/signalling.h"
#include "common/scoped_handle.h"
#include "classroom/tests/signalling_support.h"
#include "media/agora_signalling.h"
#include "media/tests/rtm_test_support.h"

namespace {

// The test below injects this id through SetIdSource, which turns the one random part of a
// composed message into a constant and lets the whole text be compared byte for byte.
const char kId[] = "0A1B2C3D-0000-4000-8000-00000000000F";
// Everything a message holds before its type. It stops right after the cmdType key, so a case
// supplies the quoted type, the cmdParam object and the brace that closes the message. Any change
// to the order of keys, the spacing or the quoting of the envelope fails every comparison, which
// is intended: UID is a bare number while courseID is a text.
const char kHead[] = "{\"version\":1,\"role\":0,\"platform\":\"win32\",\"clientVersion\":\"1.2.3\",\"msgID\":"
                     "\"0A1B2C3D-0000-4000-8000-00000000000F\",\"UID\":3000000000,\"courseID\":\"42\","
                     "\"receivers\":[],\"cmdLevel\":0,\"cmdType\":";

// ------------------------------------------------------------ composing

TEST(SignallingCompose, EveryMessageHasTheEnvelopeInOrderAndCompact)
{
    // The own uid is above 2^31: it must be written unsigned.
    CTestSignalling mgr(0, static_cast<int>(3000000000u));
    // Must come before the first send, because a text gets its msgID when it is composed, not when
    // it leaves. With the default source each text would carry a fresh GUID and could not equal
    // kHead.
    mgr.SetIdSource([] { return std::string(kId); });
    // Mode and submode get different values (1 and 3), so a NotifyClassMode text with the two
    // swapped would not match its expected tail.
    mgr.room.SetClassMode(1);
    mgr.room.SetClassSubMode(3);
    // Each entry pairs one send call with the tail expected after kHead. The tails pin rules that
    // are easy to break: an order for everyone leaves the uid out instead of writing 0, so
    // SendControlMicphone(2001, false, true) gives only the action; a share stop leaves the target
    // out, so the 5 passed for student 2002 never appears; and
    // SendControlStuShareScreenResult(2001, true) writes result 0, the value that the teacher's
    // side handles as a failed share.
    const struct {
        std::function<void()> send;
        const char* rest;
    } cases[] = {
        {[&] { mgr.SendReportInfoRequest(); }, "\"ReportInfoRequest\",\"cmdParam\":{}}"},
        {[&] { mgr.NotifyUserLogin(); }, "\"NotifyUserLogin\",\"cmdParam\":{}}"},
        {[&] { mgr.NotifyUserLogoff(); }, "\"NotifyUserLogoff\",\"cmdParam\":{}}"},
        {[&] { mgr.SendControlCourse(true); }, "\"ControlCourse\",\"cmdParam\":{\"action\":1}}"},
        {[&] { mgr.SendMicphoneState(2001, true); }, "\"MicphoneState\",\"cmdParam\":{\"uid\":2001,\"result\":1}}"},
        {[&] { mgr.SendCameraState(4294967295u, false); },
         "\"CameraState\",\"cmdParam\":{\"uid\":4294967295,\"result\":0}}"},
        {[&] { mgr.SendControlMicphone(2001, true, false); },
         "\"ControlMicphone\",\"cmdParam\":{\"uid\":2001,\"action\":1}}"},
        {[&] { mgr.SendControlMicphone(2001, false, true); }, "\"ControlMicphone\",\"cmdParam\":{\"action\":0}}"},
        {[&] { mgr.SendControlCamera(2002, false, false); },
         "\"ControlCamera\",\"cmdParam\":{\"uid\":2002,\"action\":0}}"},
        {[&] { mgr.SendControlCamera(0, true, true); }, "\"ControlCamera\",\"cmdParam\":{\"action\":1}}"},
        {[&] { mgr.SendNotifyClassMode(); }, "\"NotifyClassMode\",\"cmdParam\":{\"mode\":1,\"submode\":3}}"},
        {[&] { mgr.SendControlStuShareScreenResult(2001, true); },
         "\"ControlStuShareScreenResult\",\"cmdParam\":{\"uid\":2001,\"result\":0}}"},
        {[&] { mgr.SendControlStuShareScreen(2001, true, true, false, 1); },
         "\"ControlStuShareScreen\",\"cmdParam\":{\"uid\":2001,\"action\":1,\"toTeacher\":1,\"toAllStudent\":0,"
         "\"target\":1}}"},
        {[&] { mgr.SendControlStuShareScreen(2002, false, false, true, 5); },
         "\"ControlStuShareScreen\",\"cmdParam\":{\"uid\":2002,\"action\":0,\"toTeacher\":0,\"toAllStudent\":1}}"},
        {[&] { mgr.SendShareScreen(false); }, "\"ShareScreen\",\"cmdParam\":{\"action\":0}}"},
        {[&] { mgr.SendControlHignMeter(true); }, "\"ControlHignMeter\",\"cmdParam\":{\"action\":1}}"},
    };
    // Initialize has not been called, so no sender thread takes texts away and the last queued
    // text is the one this case has just composed.
    for (auto& one : cases) {
        one.send();
        const std::vector<std::string> queued = mgr.GetQueuedTexts();
        ASSERT_FALSE(queued.empty());
        EXPECT_EQ(queued.back(), std::string(kHead) + one.rest);
    }
    // One queued text for each call: nothing is merged, replaced or queued twice, even where two
    // neighbouring cases have the same type.
    EXPECT_EQ(mgr.GetQueuedCount(), sizeof(cases) / sizeof(cases[0]));
    // The heart beat is returned, never queued.
    EXPECT_EQ(mgr.SendHeartBeat(), std::string(kHead) + "\"TavixHeartBeat\",\"cmdParam\":{}}");
    // The same count as before the heart beat shows that SendHeartBeat only hands its text to the
    // caller.
    EXPECT_EQ(mgr.GetQueuedCount(), sizeof(cases) / sizeof(cases[0]));
}

// Uses the default id source, which the exact-text test above replaces. Receivers drop a msgID
// they have already seen, so two messages sharing an id would lose the second one even when both
// are meant.
TEST(SignallingCompose, RealIdsAreFreshGuids)
{
    CTestSignalling mgr;
    mgr.NotifyUserLogin();
    mgr.NotifyUserLogin();
    std::vector<std::string> ids;
    for (auto& text : mgr.GetQueuedTexts()) {
        // The strings inside the parsed tree belong to the tree. The id is copied into a
        // std::string before cJSON_Delete frees it.
        cJSON* message = cJSON_Parse(text.c_str());
        ASSERT_NE(message, nullptr) << text;
        ids.push_back(cJSON_GetStringValue(cJSON_GetObjectItem(message, "msgID")));
        cJSON_Delete(message);
    }
    // An ASSERT rather than an EXPECT, because the next lines index both elements.
    ASSERT_EQ(ids.size(), 2u);
    // 36 characters are the 32 hex digits and 4 hyphens of a GUID without its braces.
    EXPECT_EQ(ids[0].size(), 36u);
    EXPECT_NE(ids[0], ids[1]);
}

// A uid above 2^31 survives composing and reading: the receiver finds the
// student and does not take the message for its own.
TEST(SignallingCompose, LargeUidRoundTrips)
{
    // The room model keeps uids as int, while messages carry them unsigned. 3000000000 does not
    // fit a signed 32-bit int and becomes 3000000000 - 4294967296 = -1294967296 there, so each
    // direction needs the matching cast.
    const uint32_t big = 3000000000u;
    // The sender is a student whose own uid is the large one, so the value appears both as the UID
    // in the envelope and as the uid in the CameraState parameters. A reader that clipped or
    // rejected either of them would fail the test.
    CTestSignalling sender(0, static_cast<int>(big));
    sender.room.AddStudent(SampleUser(static_cast<int>(big), L"Big", 7001, 7002));
    // Two message types are used because they take the uid from different places: CameraState
    // names the student in its parameters, while NotifyUserLogin has empty parameters and leaves
    // only the UID of the envelope.
    sender.SendCameraState(big, true);
    sender.NotifyUserLogin();
    CTestSignalling teacher(1);
    teacher.room.AddStudent(SampleUser(static_cast<int>(big), L"Big", 7001, 7002));
    for (auto& text : sender.GetQueuedTexts())
        teacher.OnMessage(text, "3000000000");
    // The expected command parameter is the signed form, "-1294967296", because a raised command
    // carries the uid as the room model holds it. The account given to OnMessage above is the
    // unsigned text "3000000000", which has to agree with the UID in the message.
    const std::string param = std::to_string(static_cast<long long>(static_cast<int>(big)));
    EXPECT_EQ(teacher.EventText(), "raise 96 " + param + "; raise 70 " + param);
    EXPECT_EQ(teacher.room.FindStudentByUid(static_cast<int>(big))->GetCameraState(), kDeviceOpen);

    // The same texts are the own messages of a receiver with that uid.
    CTestSignalling self(0, static_cast<int>(big));
    // Same texts, same account, but now the receiver's uid equals the sender's. The comparison
    // with the own uid has to hold across the signed and unsigned forms, otherwise the receiver
    // would act on its own messages.
    for (auto& text : sender.GetQueuedTexts())
        self.OnMessage(text, "3000000000");
    // An empty event text means that no command was raised and no student-share call was made.
    EXPECT_EQ(self.EventText(), "");
}

// ------------------------------------------------------------ reading

TEST(SignallingReceive, ReadingRules)
{
    // Each entry is a raw message, the events it must cause and two optional hooks: `before`
    // prepares the room and `check` looks at the result. Values that are not recognised as on are
    // still handled as off, so action 2 and "yes" both switch the camera off and raise 64. A
    // message without a usable msgID, or with a courseID that is not a text, causes nothing.
    // Letter case matters for the type but not for the keys.
    const struct {
        const char* name;
        std::string text;
        const char* events;
        std::function<void(CTestSignalling&)> before;
        std::function<void(CTestSignalling&)> check;
    } cases[] = {
        {"uid as text", InMsg("ControlMicphone", 1001, "{\"uid\":\"2001\",\"action\":1}", "r1"), "raise 63 0", nullptr,
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetSelfStudent()->IsMicphoneEnabled()); }},
        {"uid as number", InMsg("ControlMicphone", 1001, "{\"uid\":2001,\"action\":1}", "r2"), "raise 63 0", nullptr,
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetSelfStudent()->IsMicphoneEnabled()); }},
        {"action true is on", InMsg("ControlCamera", 1001, "{\"action\":true}", "r3"), "raise 64 0",
         [](CTestSignalling& m) { m.room.GetSelfStudent()->SetCameraEnabled(false); },
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"action \"1\" is on", InMsg("ControlCamera", 1001, "{\"action\":\"1\"}", "r4"), "raise 64 0",
         [](CTestSignalling& m) { m.room.GetSelfStudent()->SetCameraEnabled(false); },
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"action \"yes\" is off", InMsg("ControlCamera", 1001, "{\"action\":\"yes\"}", "r5"), "raise 64 0", nullptr,
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"action 2 is off", InMsg("ControlCamera", 1001, "{\"action\":2}", "r6"), "raise 64 0", nullptr,
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"type in other letter case", InMsg("sharescreen", 1001, "{\"action\":1}", "r7"), "", nullptr,
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetTeacher()->IsShareScreen()); }},
        {"keys in other letter case",
         "{\"MSGID\":\"r8\",\"uid\":1001,\"CourseId\":\"42\",\"CMDTYPE\":\"ShareScreen\",\"cmdparam\":{\"ACTION\":1}}",
         "raise 114 0", nullptr, [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetTeacher()->IsShareScreen()); }},
        {"UID as text",
         "{\"msgID\":\"r9\",\"UID\":\"1001\",\"courseID\":\"42\",\"cmdType\":\"ControlCourse\","
         "\"cmdParam\":{\"action\":1}}",
         "raise 59 0", nullptr, nullptr},
        {"target 5 reads as 0",
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2002,\"action\":1,\"toTeacher\":1,\"target\":5}", "r10"), "",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetTarget(1); },
         [](CTestSignalling& m) {
             // The hook set the target to 1 beforehand, so a 0 here can only come from reading the
             // out-of-range 5. The order itself is still accepted: sharing is on, and there is no
             // start event because the sharer is another student whose screen goes to the teacher
             // only.
             EXPECT_EQ(m.room.GetStuShareState().GetTarget(), 0);
             EXPECT_TRUE(m.room.GetStuShareState().IsSharing());
         }},
        {"empty msgID", InMsg("ControlCourse", 1001, "{\"action\":0}", ""), "", nullptr, nullptr},
        {"no msgID", "{\"UID\":1001,\"courseID\":\"42\",\"cmdType\":\"ControlCourse\",\"cmdParam\":{\"action\":0}}", "",
         nullptr, nullptr},
        {"msgID not a text",
         "{\"msgID\":7,\"UID\":1001,\"courseID\":\"42\",\"cmdType\":\"ControlCourse\","
         "\"cmdParam\":{\"action\":0}}",
         "", nullptr, nullptr},
        {"course as a number",
         "{\"msgID\":\"r11\",\"UID\":1001,\"courseID\":42,\"cmdType\":\"ControlCourse\","
         "\"cmdParam\":{\"action\":0}}",
         "", nullptr, nullptr},
        {"not JSON", "ControlCourse 0", "", nullptr, nullptr},
        {"a JSON array", "[1,2]", "", nullptr, nullptr},
    };
    // A new manager for each case keeps handled ids and room state from leaking into the next one.
    // SCOPED_TRACE puts the case name into any failure, including those raised inside the hooks.
    for (auto& one : cases) {
        SCOPED_TRACE(one.name);
        CTestSignalling mgr;
        if (one.before)
            one.before(mgr);
        // The account matches the teacher's UID that the well-formed cases carry, so the sender
        // check passes and the outcome depends on the reading rules alone.
        mgr.OnMessage(one.text, "1001");
        EXPECT_EQ(mgr.EventText(), one.events);
        if (one.check)
            one.check(mgr);
    }
}

// ReadUid turns a JSON value into an unsigned 32-bit uid and answers 0 for what it cannot use. A
// number and a text holding it read alike. In a text, leading blanks and trailing letters are
// ignored, so " 12abc" gives 12. Negative values give 0 instead of wrapping round: -5 must not
// become 4294967291. The highest uid that still reads is 4294967295.
TEST(SignallingReceive, UidReadingTable)
{
    const struct {
        const char* json;
        uint32_t uid;
    } cases[] = {
        {"12", 12},
        {"\"12\"", 12},
        {"\" 12abc\"", 12},
        {"3000000000", 3000000000u},
        {"\"4294967295\"", 4294967295u},
        {"4294967296", 0},
        {"\"4294967296\"", 0},
        {"-5", 0},
        {"\"-5\"", 0},
        {"\"\"", 0},
        {"null", 0},
        {"true", 1},
        {"{}", 0},
    };
    for (auto& one : cases) {
        // The null entry parses to a JSON null item, not to a null pointer, so the table does not
        // cover a key that is absent.
        cJSON* item = cJSON_Parse(one.json);
        EXPECT_EQ(CRtmHandleMessageMgr::ReadUid(item), one.uid) << one.json;
        cJSON_Delete(item);
    }
}

// ------------------------------------------------------------ checks

TEST(SignallingReceive, DuplicatesAreHandledOnceUntilTheIdExpires)
{
    // The manager reads time through the injected clock, so the test moves it by hand and never
    // sleeps. The start value is arbitrary; only the differences from it count.
    std::atomic<uint64_t> now{5000};
    CTestSignalling mgr;
    mgr.SetClock([&] { return now.load(); });
    const std::string text = InMsg("NotifyUserLogin", 2002, nullptr, "dup-1");
    mgr.OnMessage(text, "2002");
    mgr.OnMessage(text, "2002");
    EXPECT_EQ(mgr.EventText(), "raise 70 2002");

    // One millisecond short of the lifetime the id must still be held: the purge removes nothing
    // and a third copy of the text is dropped.
    now += CRtmHandleMessageMgr::kHandledLifetimeMs - 1;
    EXPECT_EQ(mgr.PurgeHandled(), 0);
    mgr.OnMessage(text, "2002");
    EXPECT_EQ(mgr.Events().size(), 1u);

    // The age is now exactly the lifetime, and that already counts as expired. The copy dropped a
    // moment ago did not renew the entry: had it restarted the lifetime, the id would be 1 ms old
    // here and the purge would return 0.
    now += 1;
    EXPECT_EQ(mgr.PurgeHandled(), 1);
    // With the id forgotten, the same text counts as new and raises its command a second time. The
    // lifetime is therefore also the span within which a repeated delivery is recognised.
    mgr.OnMessage(text, "2002");
    EXPECT_EQ(mgr.EventText(), "raise 70 2002; raise 70 2002");
}

// The id is recorded before the other checks: a dropped message's id still
// blocks a later copy that would pass them.
TEST(SignallingReceive, OwnOtherCourseAndForgedAreDroppedButRecorded)
{
    // One manager serves all the cases on purpose, because the steps after the loop depend on the
    // ids recorded inside it.
    CTestSignalling mgr;
    const struct {
        const char* name;
        std::string text;
        const char* account;
    } dropped[] = {
        {"own uid", InMsg("NotifyUserLogin", kStudentA, nullptr, "own-1"), "2001"},
        {"own uid, type without uid", InMsg("ReportInfoRequest", kStudentA, nullptr, "own-2"), "2001"},
        {"other course", InMsg("ControlCourse", 1001, "{\"action\":0}", "course-1", "43"), "1001"},
        {"course with blank", InMsg("ControlCourse", 1001, "{\"action\":0}", "course-2", "42 "), "1001"},
        {"forged sender", InMsg("ControlCourse", 1001, "{\"action\":0}", "forged-1"), "2002"},
    };
    // The cases fail at different checks: the receiver's own uid, a course that is not exactly
    // "42" (a trailing blank is enough), and a UID that differs from the account. The id must be
    // on record after each of them, so recording has to stay ahead of these checks.
    for (auto& one : dropped) {
        SCOPED_TRACE(one.name);
        mgr.OnMessage(one.text, one.account);
        EXPECT_EQ(mgr.EventText(), "");
        cJSON* message = cJSON_Parse(one.text.c_str());
        EXPECT_TRUE(mgr.IsHandled(cJSON_GetStringValue(cJSON_GetObjectItem(message, "msgID"))));
        cJSON_Delete(message);
    }
    // The forged id, now sent by the teacher: already seen, nothing happens.
    mgr.OnMessage(InMsg("ControlCourse", 1001, "{\"action\":0}", "forged-1"), "1001");
    // This text would pass every check by itself, since the UID and the account are both the
    // teacher's. Only the recorded id "forged-1" holds it back.
    EXPECT_EQ(mgr.EventText(), "");
    // The counter-check: the same order from the same account under an unused id does raise 61.
    // The silence before it therefore came from the id and not from the state of the room.
    mgr.OnMessage(InMsg("ControlCourse", 1001, "{\"action\":0}", "fresh-1"), "1001");
    EXPECT_EQ(mgr.EventText(), "raise 61 0");
}

// Nothing a student's connection sends in the teacher's place, or about
// someone else, reaches the room.
TEST(SignallingReceive, SenderChecks)
{
    // Each message here has to be dropped without effect. The cases cover three rules: the account
    // must be exactly the decimal text of the UID, so "1001 " and "01001" fail; orders to the
    // class count only from the teacher's uid; and a state or share result counts only when a user
    // reports on itself. Identity 1 runs a case on the teacher's side, where students' reports
    // normally arrive.
    const struct {
        const char* name;
        int identity;
        std::string text;
        const char* account;
        std::function<void(CTestSignalling&)> before;
    } forged[] = {
        {"course end from a student", 0, InMsg("ControlCourse", 2002, "{\"action\":0}", "f1"), "2002", nullptr},
        {"teacher's UID on a student's account", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "f2"), "2002",
         nullptr},
        {"no account", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "f3"), "", nullptr},
        {"account with a blank", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "f4"), "1001 ", nullptr},
        {"account with a leading zero", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "f5"), "01001", nullptr},
        {"share order naming another student", 0,
         InMsg("ControlStuShareScreen", 2002, "{\"uid\":2001,\"action\":1,\"toTeacher\":1}", "f6"), "2002", nullptr},
        {"microphone order", 0, InMsg("ControlMicphone", 2002, "{\"action\":1}", "f7"), "2002", nullptr},
        {"camera order", 0, InMsg("ControlCamera", 2002, "{\"uid\":2001,\"action\":0}", "f8"), "2002", nullptr},
        {"class mode", 0, InMsg("NotifyClassMode", 2002, "{\"mode\":1,\"submode\":1}", "f9"), "2002", nullptr},
        {"screen share", 0, InMsg("ShareScreen", 2002, "{\"action\":1}", "f10"), "2002", nullptr},
        {"high meter", 0, InMsg("ControlHignMeter", 2002, "{\"action\":1}", "f11"), "2002", nullptr},
        {"camera state about the teacher", 0, InMsg("CameraState", 2002, "{\"uid\":1001,\"result\":1}", "f12"), "2002",
         nullptr},
        {"microphone state about another student", 1,
         InMsg("MicphoneState", 2002, "{\"uid\":2001,\"result\":1}", "f13"), "2002", nullptr},
        {"device state without uid", 1, InMsg("CameraState", 2002, "{\"result\":1}", "f14"), "2002", nullptr},
        {"share result from a student not asked", 1,
         InMsg("ControlStuShareScreenResult", 2002, "{\"uid\":2001,\"result\":0}", "f15"), "2002",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentA).SetSharing(true); }},
        {"share result on a student", 0,
         InMsg("ControlStuShareScreenResult", 2002, "{\"uid\":2002,\"result\":0}", "f16"), "2002",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentB).SetSharing(true); }},
        {"teacher's order without a teacher", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "f17"), "1001",
         [](CTestSignalling& m) { m.room.ClearUsers(); }},
    };
    // Here too each case gets its own manager, so an effect that slipped through shows up under
    // the name of the message that caused it.
    for (auto& one : forged) {
        SCOPED_TRACE(one.name);
        CTestSignalling mgr(one.identity);
        if (one.before)
            one.before(mgr);
        // The class state is compared with its value before the message, not with a constant, so a
        // case may prepare the room in either state.
        const bool wasStarted = mgr.room.IsClassStarted();
        mgr.OnMessage(one.text, one.account);
        // The event text covers raised commands and share calls alike. The checks after it catch a
        // handler that changed the room without raising anything.
        EXPECT_EQ(mgr.EventText(), "");
        EXPECT_EQ(mgr.room.IsClassStarted(), wasStarted);
        // The null test is needed for the last case, whose hook clears the users and leaves no
        // teacher to ask.
        EXPECT_FALSE(mgr.room.GetTeacher() && mgr.room.GetTeacher()->IsShareScreen());
        EXPECT_EQ(mgr.room.GetClassMode(), 0);
    }
}

// The id store has a fixed limit besides the lifetime, so a burst of messages cannot grow it
// without end. When it is full the oldest id makes room for the newest.
TEST(SignallingReceive, HandledIdsAreBounded)
{
    CTestSignalling mgr;
    // Ten more than fit: ids b-0 to b-9 are pushed out and b-10 becomes the oldest one left.
    // Checking both b-9 and b-10 pins the edge exactly.
    const size_t total = CRtmHandleMessageMgr::kMaxHandled + 10;
    for (size_t i = 0; i < total; ++i)
        mgr.OnMessage(InMsg("NotifyUserLogoff", 2002, nullptr, "b-" + std::to_string(i)), "2002");
    // A logoff message raises no command, which makes it a cheap filler. Its id is recorded all
    // the same.
    EXPECT_EQ(mgr.GetHandledCount(), CRtmHandleMessageMgr::kMaxHandled);
    EXPECT_FALSE(mgr.IsHandled("b-0"));
    EXPECT_FALSE(mgr.IsHandled("b-9"));
    EXPECT_TRUE(mgr.IsHandled("b-10"));
    EXPECT_TRUE(mgr.IsHandled("b-" + std::to_string(total - 1)));
}

// ------------------------------------------------------------ handlers

TEST(SignallingReceive, Handlers)
{
    // Expected events are written as "raise", the command and its parameter, or as "start", "stop"
    // and "failed" with the student's uid, joined by "; " in the order they happened. The table
    // also fixes what a missing action does: a screen share keeps its state yet still raises 114,
    // while microphone and course orders do nothing. When a share moves from 2002 to 2001, the old
    // one stops before the new one starts.
    const struct {
        const char* name;
        int identity;
        std::string text;
        const char* account;
        const char* events;
        std::function<void(CTestSignalling&)> before;
        std::function<void(CTestSignalling&)> check;
    } cases[] = {
        {"screen share on", 0, InMsg("ShareScreen", 1001, "{\"action\":1}", "h1"), "1001", "raise 114 0", nullptr,
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetTeacher()->IsShareScreen()); }},
        {"screen share without action", 0, InMsg("ShareScreen", 1001, "{}", "h2"), "1001", "raise 114 0",
         [](CTestSignalling& m) { m.room.GetTeacher()->SetShareScreen(true); },
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetTeacher()->IsShareScreen()); }},
        {"screen share without params", 0, InMsg("ShareScreen", 1001, nullptr, "h3"), "1001", "", nullptr, nullptr},
        {"high meter on", 0, InMsg("ControlHignMeter", 1001, "{\"action\":1}", "h4"), "1001", "raise 113 0", nullptr,
         [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetTeacher()->IsShowHighmeter()); }},
        {"share order for me", 0,
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2001,\"action\":1,\"toTeacher\":1,\"target\":1}", "h5"), "1001",
         "start 2001", nullptr,
         [](CTestSignalling& m) {
             // An order naming the receiver stores the uid, target and flags and starts the share.
             // The message has no toAllStudent key, and a missing flag reads as off.
             StuShareState& share = m.room.GetStuShareState();
             EXPECT_TRUE(share.IsSharing() && share.GetUid() == kStudentA && share.GetTarget() == 1);
             EXPECT_TRUE(share.IsToTeacher() && !share.IsToAllStudent());
         }},
        {"share of another, teacher only", 0,
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2002,\"action\":1,\"toTeacher\":1}", "h6"), "1001", "", nullptr,
         [](CTestSignalling& m) { EXPECT_EQ(m.room.GetStuShareState().GetUid(), kStudentB); }},
        {"share of another, to all", 0,
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2002,\"action\":1,\"toAllStudent\":1}", "h7"), "1001",
         "start 2002", nullptr, nullptr},
        {"share stopped", 0, InMsg("ControlStuShareScreen", 1001, "{\"uid\":2001,\"action\":0}", "h8"), "1001",
         "stop 2001", [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentA).SetSharing(true); },
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetStuShareState().IsSharing()); }},
        {"share moves to another student", 0,
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2001,\"action\":1,\"toTeacher\":1}", "h9"), "1001",
         "stop 2002; raise 34 2001; start 2001",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentB).SetSharing(true); }, nullptr},
        {"same share again only updates flags", 0,
         InMsg("ControlStuShareScreen", 1001, "{\"uid\":2002,\"action\":1,\"toAllStudent\":0,\"target\":0}", "h10"),
         "1001", "",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentB).SetSharing(true).SetToAllStudent(true); },
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetStuShareState().IsToAllStudent()); }},
        {"share order without uid", 0, InMsg("ControlStuShareScreen", 1001, "{\"action\":1}", "h11"), "1001", "",
         nullptr, [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetStuShareState().IsSharing()); }},
        {"class mode", 0, InMsg("NotifyClassMode", 1001, "{\"mode\":1,\"submode\":2}", "h13"), "1001", "raise 107 0",
         nullptr,
         [](CTestSignalling& m) {
             // Both values must be present to take effect. The next case omits the submode: the
             // mode stays 0 although command 107 is still raised.
             EXPECT_EQ(m.room.GetClassMode(), 1);
             EXPECT_EQ(m.room.GetClassSubMode(), 2);
         }},
        {"class mode without submode", 0, InMsg("NotifyClassMode", 1001, "{\"mode\":1}", "h14"), "1001", "raise 107 0",
         nullptr, [](CTestSignalling& m) { EXPECT_EQ(m.room.GetClassMode(), 0); }},
        {"camera for everyone", 0, InMsg("ControlCamera", 1001, "{\"action\":0}", "h15"), "1001", "raise 64 0", nullptr,
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"camera uid 0", 0, InMsg("ControlCamera", 1001, "{\"uid\":0,\"action\":0}", "h16"), "1001", "raise 64 0",
         nullptr, nullptr},
        {"camera of another student", 0, InMsg("ControlCamera", 1001, "{\"uid\":2002,\"action\":0}", "h17"), "1001", "",
         nullptr, [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetSelfStudent()->IsCameraEnabled()); }},
        {"microphone for me", 0, InMsg("ControlMicphone", 1001, "{\"uid\":2001,\"action\":1}", "h18"), "1001",
         "raise 63 0", nullptr, nullptr},
        {"microphone of another student", 0, InMsg("ControlMicphone", 1001, "{\"uid\":2002,\"action\":1}", "h19"),
         "1001", "", nullptr, [](CTestSignalling& m) { EXPECT_FALSE(m.room.GetSelfStudent()->IsMicphoneEnabled()); }},
        {"microphone without action", 0, InMsg("ControlMicphone", 1001, "{}", "h20"), "1001", "", nullptr, nullptr},
        {"student's camera opened", 0, InMsg("CameraState", 2002, "{\"uid\":2002,\"result\":1}", "h21"), "2002",
         "raise 96 2002", nullptr,
         [](CTestSignalling& m) { EXPECT_EQ(m.room.FindStudentByUid(kStudentB)->GetCameraState(), kDeviceOpen); }},
        {"camera result 2", 0, InMsg("CameraState", 2002, "{\"uid\":2002,\"result\":2}", "h22"), "2002", "", nullptr,
         [](CTestSignalling& m) { EXPECT_EQ(m.room.FindStudentByUid(kStudentB)->GetCameraState(), kDeviceClosed); }},
        {"teacher's camera", 0, InMsg("CameraState", 1001, "{\"uid\":1001,\"result\":1}", "h23"), "1001",
         "raise 92 1001", nullptr,
         [](CTestSignalling& m) { EXPECT_EQ(m.room.GetTeacher()->GetCameraState(), kDeviceOpen); }},
        {"teacher's microphone", 0, InMsg("MicphoneState", 1001, "{\"uid\":1001,\"result\":1}", "h24"), "1001",
         "raise 93 1001", nullptr, [](CTestSignalling& m) { EXPECT_TRUE(m.room.GetTeacher()->IsMicphoneOpen()); }},
        {"student's microphone closed", 0, InMsg("MicphoneState", 2002, "{\"uid\":\"2002\",\"result\":0}", "h25"),
         "2002", "raise 97 2002", [](CTestSignalling& m) { m.room.FindStudentByUid(kStudentB)->SetMicphoneState(1); },
         [](CTestSignalling& m) { EXPECT_EQ(m.room.FindStudentByUid(kStudentB)->GetMicphoneState(), kDeviceClosed); }},
        {"teacher: student's camera", 1, InMsg("CameraState", 2001, "{\"uid\":2001,\"result\":1}", "h26"), "2001",
         "raise 96 2001", nullptr, nullptr},
        {"teacher: student's microphone", 1, InMsg("MicphoneState", 2001, "{\"uid\":2001,\"result\":1}", "h27"), "2001",
         "raise 97 2001", nullptr, nullptr},
        {"unknown user's state", 0, InMsg("CameraState", 3003, "{\"uid\":3003,\"result\":1}", "h28"), "3003", "",
         nullptr, nullptr},
        {"class started", 0, InMsg("ControlCourse", 1001, "{\"action\":1}", "h29"), "1001", "raise 59 0", nullptr,
         [](CTestSignalling& m) {
             // Starting the class changes two things, the class state and the teacher's presence.
             // Code that shows the teacher relies on the second.
             EXPECT_TRUE(m.room.IsClassStarted());
             EXPECT_TRUE(m.room.GetTeacher()->IsInClass());
         }},
        {"class finished", 0, InMsg("ControlCourse", 1001, "{\"action\":0}", "h30"), "1001", "raise 61 0",
         [](CTestSignalling& m) { m.room.SetClassStarted(true); },
         [](CTestSignalling& m) { EXPECT_FALSE(m.room.IsClassStarted()); }},
        {"course without action", 0, InMsg("ControlCourse", 1001, "{}", "h31"), "1001", "", nullptr, nullptr},
        {"student entered", 1, InMsg("NotifyUserLogin", 2002, nullptr, "h32"), "2002", "raise 70 2002", nullptr,
         nullptr},
        {"share failed", 1, InMsg("ControlStuShareScreenResult", 2001, "{\"uid\":2001,\"result\":0}", "h33"), "2001",
         "failed 2001", [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentA).SetSharing(true); },
         nullptr},
        {"share result 1", 1, InMsg("ControlStuShareScreenResult", 2001, "{\"uid\":2001,\"result\":1}", "h34"), "2001",
         "", [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentA).SetSharing(true); }, nullptr},
        {"share result while not sharing", 1,
         InMsg("ControlStuShareScreenResult", 2001, "{\"uid\":2001,\"result\":0}", "h35"), "2001", "",
         [](CTestSignalling& m) { m.room.GetStuShareState().SetUid(kStudentA); }, nullptr},
        {"logoff", 1, InMsg("NotifyUserLogoff", 2001, nullptr, "h36"), "2001", "", nullptr, nullptr},
        {"report request", 0, InMsg("ReportInfoRequest", 1001, nullptr, "h37"), "1001", "", nullptr, nullptr},
        {"peer heart beat", 0, InMsg("TavixHeartBeat", 2002, "{}", "h38"), "2002", "", nullptr, nullptr},
        {"unknown type", 0, InMsg("Whatever", 1001, "{\"action\":0}", "h39"), "1001", "", nullptr, nullptr},
    };
    // Every case starts from the sample class as seen by student 2001, or by teacher 1001 when the
    // identity is 1.
    for (auto& one : cases) {
        SCOPED_TRACE(one.name);
        CTestSignalling mgr(one.identity);
        if (one.before)
            one.before(mgr);
        mgr.OnMessage(one.text, one.account);
        // Comparing the whole text, not searching in it, also fails a case on an extra event or a
        // changed order.
        EXPECT_EQ(mgr.EventText(), one.events);
        if (one.check)
            one.check(mgr);
    }
}

// A teacher has no own student: device orders (which only the teacher
// sends) never switch the teacher's own devices, with or without a uid.
TEST(SignallingReceive, TeacherIgnoresDeviceOrders)
{
    // The messages go straight to the handlers through DispatchOnly. Sent through OnMessage they
    // would carry the receiver's own uid 1001 and be dropped before a handler ran, and the test
    // would prove nothing about the handlers.
    CTestSignalling teacher(1);
    // The three parameter sets take the paths of an order for everyone without a uid, one for
    // everyone with uid 0, and one for a named student. The teacher has no own student to apply
    // any of them to.
    for (const char* params : {"{\"action\":0}", "{\"uid\":0,\"action\":1}", "{\"uid\":2001,\"action\":1}"}) {
        cJSON* message = cJSON_Parse(InMsg("ControlCamera", 1001, params, "t").c_str());
        teacher.DispatchOnly(L"ControlCamera", message);
        teacher.DispatchOnly(L"ControlMicphone", message);
        cJSON_Delete(message);
    }
    EXPECT_EQ(teacher.EventText(), "");
}

// ------------------------------------------------------------ sending

// Records when each text reached the messaging signal, then sends it on.
class CStampingSignal : public IRtmHandler {
public:
    // Wraps the real signal and shares its ownership. Apart from SendChannelMessage every call
    // passes straight through, so login, joining and reports behave as they do without the
    // wrapper.
    explicit CStampingSignal(std::shared_ptr<IRtmHandler> inner) : m_inner(std::move(inner)) {}
    bool Initialize() override { return m_inner->Initialize(); }
    bool Login() override { return m_inner->Login(); }
    bool Relogin() override { return m_inner->Relogin(); }
    bool Logout() override { return m_inner->Logout(); }
    bool JoinChannel() override { return m_inner->JoinChannel(); }
    bool LeaveChannel() override { return m_inner->LeaveChannel(); }
    bool SendChannelMessage(const std::string& text, bool option) override
    {
        // A closed gate holds the sender inside its send (bounded, so a
        // failing test still ends).
        if (gate.IsValid()) {
            // Set before the wait, so a test that sees it knows the sender is already inside its
            // send and its text has not been recorded yet.
            entered = true;
            WaitForSingleObject(gate.Get(), 30000);
        }
        {
            // The time is taken under the lock, so the entries lie in the order of their stamps.
            // The lock is released before the real send, which keeps a slow send from blocking a
            // test that polls Count.
            std::lock_guard<std::mutex> hold(lock);
            sent.push_back({GetTickCount64(), text});
        }
        return m_inner->SendChannelMessage(text, option);
    }
    void SetLoginInfo(const std::string& userId, const std::string& token) override
    {
        m_inner->SetLoginInfo(userId, token);
    }
    void SetChannelId(const std::string& channelId) override { m_inner->SetChannelId(channelId); }
    // The callback goes to the wrapped signal, so its reports reach the RTM manager directly and
    // not through this class.
    void SetMsgCallBack(std::weak_ptr<IRtmMsgCallBack> target) override { m_inner->SetMsgCallBack(target); }

    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return sent.size();
    }

    std::mutex lock;
    // Tick count and text of each message, in order of arrival. The sender thread appends while
    // the test reads, so it is only touched under `lock`.
    std::vector<std::pair<uint64_t, std::string>> sent;
    CScopedHandle gate;  // manual-reset; set before the first send
    std::atomic<bool> entered{false};

private:
    std::shared_ptr<IRtmHandler> m_inner;
};

class CStampingFactory : public IRtmHandlerFactory {
public:
    // Has to equal the type in the SignalInfo that SetUp passes, since that is how the manager
    // finds this factory.
    int GetType() override { return 1; }
    // Lets the real factory build the signal and wraps it only on success. On failure `out` stays
    // untouched and the real result code goes back to the caller.
    int CreateHandler(int uid, SignalInfo info, std::shared_ptr<IRtmHandler>& out) override
    {
        std::shared_ptr<IRtmHandler> real;
        const int result = m_real.CreateHandler(uid, info, real);
        if (result == kRtmCreateOk) {
            signal = std::make_shared<CStampingSignal>(real);
            out = signal;
        }
        return result;
    }
    std::string GetName() override { return "stamping"; }

    // The wrapper handed out last, shared with the RTM manager, so a test can read its record or
    // set its gate. It is null until a signal has been created.
    std::shared_ptr<CStampingSignal> signal;

private:
    CAgoraRtmHandlerFactory m_real;
};

// Runs the signalling against a real RTM manager that is logged in and has joined its channel,
// with the stamping signal between the two. The signalling threads are not started here: a test
// calls Initialize itself, so it can fill the queue or set the gate first.
class SignallingSend : public ::testing::Test {
protected:
    void SetUp() override
    {
        _putenv("VANE_MQTT_BROKER=");  // our messaging layer alone in this process
        host = std::make_shared<CTestMediaHost>();
        SetMediaHost(host);
        rtm = std::make_shared<CRtmHandlerMgr>();
        host->SetManager(rtm);
        factory = std::make_shared<CStampingFactory>();
        // The factory has to be registered before Initialize, which asks for a signal of type 1
        // and creates it there.
        rtm->RegisterFactory(factory);
        ASSERT_TRUE(rtm->Start());
        SignalInfo info;
        info.type = 1;
        info.appId = L"app1";
        info.channelId = "s42";
        info.uid = kStudentA;
        info.token = "r-2001";
        ASSERT_EQ(rtm->Initialize(kStudentA, {info}), 0);
        // Set before Login, so the "joined" report awaited below cannot arrive while nobody is
        // listening.
        rtm->SetEventHandler(listener);
        rtm->Login();
        ASSERT_TRUE(WaitForReport(*listener, "joined", 20000)) << listener->All();
        ASSERT_TRUE(factory->signal);
        // `rtm` is a reference into the fake room context, so this assignment is what gives the
        // signalling its messaging manager.
        mgr.rtm = rtm;
        int next = 0;
        // The counter lives inside the lambda and gives p-0, p-1 and so on, in the order of
        // composing. A test can then tell from a text which call produced it.
        mgr.SetIdSource([next]() mutable { return "p-" + std::to_string(next++); });
    }
    void TearDown() override
    {
        // The signalling stops first because its sender thread uses the RTM manager. The manager's
        // shutdown follows, and the host is cleared last. The destructor of `mgr` calls
        // Uninitialize again, so that call has to bear being repeated.
        mgr.Uninitialize();
        rtm->Uninitialize();
        host->SetManager(nullptr);
        SetMediaHost(nullptr);
    }

    std::shared_ptr<CTestMediaHost> host;
    std::shared_ptr<CRtmHandlerMgr> rtm;
    std::shared_ptr<CStampingFactory> factory;
    std::shared_ptr<CRecordingListener> listener = std::make_shared<CRecordingListener>();
    CTestSignalling mgr;
};

TEST_F(SignallingSend, TenQueuedLeaveAtLeast100msApartInOrder)
{
    // All ten are queued before the threads start, so the sender always has a next text ready and
    // the gaps measured are its pacing, not the speed of this loop.
    for (int i = 0; i < 10; ++i)
        mgr.SendControlCamera(kStudentB, i % 2 == 0, false);
    ASSERT_TRUE(mgr.Initialize());
    ASSERT_TRUE(vanetest::WaitUntil([&] { return factory->signal->Count() >= 10; }, 20000)) << factory->signal->Count();
    // Held until the test ends, because `sent` below is a reference to the shared vector and not a
    // copy.
    std::lock_guard<std::mutex> hold(factory->signal->lock);
    const auto& sent = factory->signal->sent;
    ASSERT_EQ(sent.size(), 10u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // The closing quote is part of the search, so that "p-1" would not also match an id such
        // as "p-10".
        EXPECT_NE(sent[i].second.find("\"msgID\":\"p-" + std::to_string(i) + "\""), std::string::npos)
            << sent[i].second;
        if (i > 0) {
            // The gap is taken at the messaging side between neighbouring texts, nine gaps in all.
            // Only the lower bound matters, since a busy machine may stretch them.
            EXPECT_GE(sent[i].first - sent[i - 1].first, 100u) << "between " << i - 1 << " and " << i;
        }
    }
    EXPECT_EQ(mgr.GetQueuedCount(), 0u);
}

// Stopping does not wait out the 100 ms pacing, the 2 s idle wait or the 30 s
// purge interval; the rest of the queue is dropped unsent and later sends
// stay queued.
TEST_F(SignallingSend, UninitializeJoinsAtOnceAndDiscardsTheQueue)
{
    for (int i = 0; i < 10; ++i)
        mgr.NotifyUserLogin();
    ASSERT_TRUE(mgr.Initialize());
    // Waits until sending is clearly under way. At 100 ms apart ten texts need at least 900 ms, so
    // most of the queue is normally still there when the stop comes.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return factory->signal->Count() >= 2; }, 20000));
    const uint64_t start = GetTickCount64();
    mgr.Uninitialize();
    // 1500 ms is less than the 2 s idle wait and far less than the purge interval, so a thread
    // that slept through either of them would fail here.
    EXPECT_LT(GetTickCount64() - start, 1500u) << "the threads were not stopped by the stop event";
    // Read after Uninitialize has joined the threads, so the number is final. The last check of
    // the test relies on that.
    const size_t sent = factory->signal->Count();
    EXPECT_LT(sent, 10u);
    EXPECT_EQ(mgr.GetQueuedCount(), 0u);

    // Composing still works after the stop, but the text stays in the queue. The refused
    // Initialize and the unchanged count show that nothing will pick it up later.
    mgr.SendControlCourse(true);
    EXPECT_EQ(mgr.GetQueuedCount(), 1u);
    EXPECT_FALSE(mgr.Initialize()) << "a stopped manager does not start again";
    EXPECT_EQ(factory->signal->Count(), sent);
}

TEST_F(SignallingSend, IdleThreadsStopAtOnce)
{
    ASSERT_TRUE(mgr.Initialize());
    mgr.SendReportInfoRequest();
    // Once the only text has left, the sender has nothing to do and goes into its idle wait. The
    // stop must interrupt that wait, unlike the test above, where it interrupts the pacing.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return factory->signal->Count() == 1; }, 20000));
    const uint64_t start = GetTickCount64();
    mgr.Uninitialize();
    EXPECT_LT(GetTickCount64() - start, 1500u);
}

// Leaving the channel first lets the queue run out (at its pacing), within
// a bound; a stopped manager has nobody to send and answers at once.
TEST_F(SignallingSend, FlushWaitsForTheQueueToLeaveWithinItsBound)
{
    ASSERT_TRUE(mgr.Initialize());
    mgr.SendControlMicphone(0, false, true);
    mgr.SendControlCourse(false);
    mgr.NotifyUserLogoff();
    // True means that the texts have reached the messaging side, not merely left the queue: the
    // count on the next line is read without any further waiting. Three texts need about 200 ms of
    // pacing, well within the bound.
    EXPECT_TRUE(mgr.Flush(10000));
    EXPECT_EQ(factory->signal->Count(), 3u);
    EXPECT_EQ(mgr.GetQueuedCount(), 0u);

    for (int i = 0; i < 10; ++i)
        mgr.NotifyUserLogin();
    const uint64_t start = GetTickCount64();
    // In 150 ms only the first few of the ten can leave, so Flush has to give up and say so. It
    // does not discard the rest, as the count two lines below shows.
    EXPECT_FALSE(mgr.Flush(150)) << "ten texts at 100 ms apart cannot all leave in 150 ms";
    EXPECT_LT(GetTickCount64() - start, 1500u);
    EXPECT_GT(mgr.GetQueuedCount(), 0u);

    mgr.Uninitialize();
    // Puts a text into the queue first, so the false below concerns a text that will not be sent
    // and not an empty queue.
    mgr.SendControlCourse(true);
    EXPECT_FALSE(mgr.Flush(10000)) << "nobody sends for a stopped manager";
}

// The leave path waits for the last texts on an event the sender sets when
// its queue runs out: Flush returns when the last text has left (not at its
// bound), and gives up at its bound while the sender is stuck in a send.
TEST_F(SignallingSend, FlushWakesWhenTheQueueRunsOutAndKeepsItsBound)
{
    // Created before Initialize because the sender thread reads the gate without a lock. Manual
    // reset matters as well: once opened it stays open for all later sends.
    factory->signal->gate.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(factory->signal->gate.IsValid());
    // A failed ASSERT leaves the test early. The destructor then opens the gate, so the
    // Uninitialize in TearDown does not have to sit out the 30 s for which a send may be held.
    struct OpenAtEnd {
        HANDLE gate;
        ~OpenAtEnd() { SetEvent(gate); }
    } openAtEnd{factory->signal->gate.Get()};
    ASSERT_TRUE(mgr.Initialize());
    mgr.NotifyUserLogoff();
    // From here on the text is out of the sender's hands but not yet sent. Flush must count such a
    // text as pending, even if the queue itself is already empty.
    ASSERT_TRUE(vanetest::WaitUntil([&] { return factory->signal->entered.load(); }, 20000));

    const unsigned kBoundMs = 2000;
    uint64_t start = GetTickCount64();
    EXPECT_FALSE(mgr.Flush(kBoundMs)) << "the text is still in its send";
    const uint64_t waited = GetTickCount64() - start;
    // The tick count moves in steps of roughly 10 to 16 ms, so a full wait may measure slightly
    // short. With the allowance of 20, a reading of 1984 still passes (2004 against 2000), while a
    // wait that ended clearly early does not.
    EXPECT_GE(waited + 20, kBoundMs) << "gave up before its bound";
    EXPECT_LT(waited, kBoundMs + 1500u) << "overran its bound";

    // The send is released while Flush waits with a long bound: it answers
    // once the text has left, far before that bound.
    std::atomic<bool> flushed{false};
    std::atomic<uint64_t> returnedAt{0};
    // Flush blocks, so it runs on a thread of its own while this one opens the gate. Both results
    // are read only after the join.
    std::thread waiter([&] {
        flushed = mgr.Flush(60000);
        returnedAt = GetTickCount64();
    });
    // Taken before the gate opens. Flush cannot succeed while the send is held, so its return time
    // is not earlier than this and the unsigned difference below does not wrap.
    const uint64_t released = GetTickCount64();
    SetEvent(factory->signal->gate.Get());
    waiter.join();
    EXPECT_TRUE(flushed);
    EXPECT_EQ(factory->signal->Count(), 1u);
    // 5 s lies far below the 60 s bound given to Flush, so passing means it was woken when the
    // queue ran out and did not wait for its time limit.
    EXPECT_LT(returnedAt - released, 5000u) << "Flush did not wake when the queue ran out";
}

TEST(SignallingThreads, CleanUpThreadPurgesExpiredIdsByTheClock)
{
    // Atomic because the manager's threads read the clock while the test moves it.
    std::atomic<uint64_t> now{1000};
    CTestSignalling mgr;
    mgr.SetClock([&] { return now.load(); });
    ASSERT_TRUE(mgr.Initialize());
    mgr.OnMessage(InMsg("NotifyUserLogoff", 2002, nullptr, "c-1"), "2002");
    EXPECT_TRUE(mgr.IsHandled("c-1"));
    // Moves past the lifetime and a whole purge interval in one step, so the id has expired and
    // the next purge is due. The real wait below is at most 10 s, shorter than the 30 s interval,
    // so the thread must judge the interval by the injected clock.
    now += CRtmHandleMessageMgr::kHandledLifetimeMs + CRtmHandleMessageMgr::kPurgeIntervalMs;
    EXPECT_TRUE(vanetest::WaitUntil([&] { return mgr.GetHandledCount() == 0; }, 10000));
    // Without a messaging manager the sender drops the text and goes on.
    mgr.NotifyUserLogin();
    // An empty queue shows that the sender thread is still running and does not keep a text it has
    // nobody to give to. Otherwise one unsendable text would block all the later ones.
    EXPECT_TRUE(vanetest::WaitUntil([&] { return mgr.GetQueuedCount() == 0; }, 10000));
}

}  // namespace
