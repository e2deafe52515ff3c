// The pipe channel in one process: a channel in child mode on one end of two
// real anonymous pipes, the test on the other ends writing and reading raw
// bytes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/scoped_handle.h"
#include "media/process_message_mgr.h"
#include "tests/support/test_env.h"

namespace {

class CCollector : public IProcessMessageCallBack {
public:
    bool OnProcessMessage(std::string text) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_texts.push_back(std::move(text));
        return true;
    }
    void OnProcessChannelClosed() override { closed = true; }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_texts.size();
    }
    std::atomic<bool> closed{false};

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// A channel whose input the test writes and whose output the test reads.
struct PipeRig {
    CScopedHandle toChannel;  // the test writes here
    CScopedHandle fromChannel;  // the test reads here
    std::shared_ptr<CProcessMessageMgr> channel = std::make_shared<CProcessMessageMgr>();
    std::shared_ptr<CCollector> collector = std::make_shared<CCollector>();

    PipeRig()
    {
        HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
        EXPECT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
        toChannel.Reset(inWrite);
        fromChannel.Reset(outRead);
        EXPECT_TRUE(channel->InitOnHandles(L"test", inRead, outWrite));
        channel->SetCallBack(collector);
    }

    void WriteRaw(const std::string& bytes)
    {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(toChannel.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }
};

std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }

TEST(ProcessMessageMgr, SplitsReadsOnEveryNulAndKeepsTheTail)
{
    PipeRig rig;
    // Three messages in one write, then one cut in two writes, then a read
    // that ends with the start of the next message.
    rig.WriteRaw(Nul("one") + Nul("two") + Nul("three"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.collector->Count() >= 3; }, 10000));
    rig.WriteRaw("fo");
    rig.WriteRaw(Nul("ur") + "fi");
    rig.WriteRaw(Nul("ve"));
    // 6 bytes, its NUL and 3 more bytes: the 3 bytes wait for their NUL.
    rig.WriteRaw(Nul("abcdef") + "xyz");
    rig.WriteRaw(std::string(1, '\0') + Nul("") + Nul("end"));  // an empty message is no message
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.collector->Count() >= 8; }, 10000));
    const std::vector<std::string> expected = {"one", "two", "three", "four", "five", "abcdef", "xyz", "end"};
    EXPECT_EQ(rig.collector->Texts(), expected);
}

TEST(ProcessMessageMgr, DropsOversizeMessagesAndKeepsReading)
{
    PipeRig rig;
    const std::string largest(4095, 'a');  // with its NUL exactly 4096 bytes
    const std::string tooLong(4096, 'b');
    const std::string huge(20000, 'c');
    rig.WriteRaw(Nul(tooLong));
    rig.WriteRaw(Nul("after-one") + Nul(huge) + Nul("after-two"));
    rig.WriteRaw(Nul(largest));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.collector->Count() >= 3; }, 10000));
    const std::vector<std::string> expected = {"after-one", "after-two", largest};
    EXPECT_EQ(rig.collector->Texts(), expected);
}

TEST(ProcessMessageMgr, WritesInOrderPacedAndEachWithItsNul)
{
    PipeRig rig;
    const auto posted = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        rig.channel->PostText("m" + std::to_string(i));
    // Too long for one message: dropped, never written.
    rig.channel->PostText(std::string(4096, 'x'));

    std::string received;
    while (received.size() < 15) {  // five texts of two bytes and their NULs
        char buffer[64];
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(rig.fromChannel.Get(), buffer, sizeof(buffer), &got, nullptr));
        received.append(buffer, got);
    }
    const auto elapsed = std::chrono::steady_clock::now() - posted;
    EXPECT_EQ(received, Nul("m0") + Nul("m1") + Nul("m2") + Nul("m3") + Nul("m4"));
    // The fifth write starts at least four gaps after the first.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 400 - 16);
}

TEST(ProcessMessageMgr, CloseDropsQueuedTextsAndCancelsABlockedRead)
{
    PipeRig rig;
    for (int i = 0; i < 10; ++i)
        rig.channel->PostText("queued" + std::to_string(i));
    // The reader sits in a read that no data will end (the test keeps its
    // write end open): Close must cancel it rather than wait out its bound.
    const auto before = std::chrono::steady_clock::now();
    rig.channel->Close();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
              static_cast<long long>(CProcessMessageMgr::kJoinTimeoutMs));
    EXPECT_FALSE(rig.channel->IsOpen());

    // The channel's write end is closed: read to the end, at most the first
    // text got out before Close.
    std::string received;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(rig.fromChannel.Get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        received.append(buffer, got);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_TRUE(received.empty() || received == Nul("queued0")) << received;

    // Posting to and closing a closed channel are harmless.
    rig.channel->PostText("late");
    EXPECT_TRUE(rig.channel->Close());
}

TEST(ProcessMessageMgr, TheOtherEndClosingIsNoticed)
{
    PipeRig rig;
    rig.WriteRaw(Nul("heard"));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.collector->Count() >= 1; }, 10000));
    rig.toChannel.Reset();  // the peer goes
    ASSERT_TRUE(vanetest::WaitUntil([&] { return rig.collector->closed.load(); }, 10000));
    EXPECT_TRUE(rig.channel->IsPeerClosed());

    // Without a receiver, texts are read and dropped until the end.
    PipeRig deaf;
    deaf.channel->SetCallBack(std::weak_ptr<IProcessMessageCallBack>());
    deaf.WriteRaw(Nul("nobody hears this") + Nul("nor this"));
    deaf.toChannel.Reset();
    ASSERT_TRUE(vanetest::WaitUntil([&] { return deaf.channel->IsPeerClosed(); }, 10000));
    EXPECT_EQ(deaf.collector->Count(), 0u);
}

TEST(ProcessMessageMgr, ChannelThatNeverOpenedClosesQuietly)
{
    CProcessMessageMgr channel;
    EXPECT_FALSE(channel.IsOpen());
    channel.PostText("nowhere");
    uint32_t pid = 77;
    EXPECT_FALSE(channel.StartProcess(L"C:\\nothing.exe", L"nothing", pid));
    EXPECT_EQ(pid, 0u);
    EXPECT_TRUE(channel.Close());
}

}  // namespace

// A child sets its receiver before it opens its channel: what the parent
// queued before the child started is read at once and must not be dropped for
// want of a receiver.
TEST(ProcessMessageMgr, TextsWaitingWhenTheChannelOpensReachAReceiverSetBeforehand)
{
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
    CScopedHandle toChannel(inWrite);
    CScopedHandle fromChannel(outRead);
    const std::string early = Nul("first") + Nul("second");
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(inWrite, early.data(), static_cast<DWORD>(early.size()), &written, nullptr));

    auto channel = std::make_shared<CProcessMessageMgr>();
    auto collector = std::make_shared<CCollector>();
    channel->SetCallBack(collector);
    ASSERT_TRUE(channel->InitOnHandles(L"early", inRead, outWrite));
    ASSERT_TRUE(vanetest::WaitUntil([&] { return collector->Count() >= 2; }, 10000));
    const std::vector<std::string> expected = {"first", "second"};
    EXPECT_EQ(collector->Texts(), expected);
    channel->Close();
}
