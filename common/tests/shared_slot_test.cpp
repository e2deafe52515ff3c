// The registered-object slot: a reader keeps the object past its removal, and
// the object a registration replaces goes outside the slot's lock.
#include "common/shared_slot.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

struct CReader;
CSharedSlot<CReader>& Slot()
{
    static CSharedSlot<CReader> slot;
    return slot;
}

// Reads the slot while it is destroyed, as a host's teardown may.
struct CReader {
    explicit CReader(std::atomic<bool>* goneFlag) : gone(goneFlag) {}
    CReader(const CReader&) = delete;
    CReader& operator=(const CReader&) = delete;
    ~CReader()
    {
        Slot().Get();
        *gone = true;
    }
    std::atomic<bool>* gone;
};

TEST(SharedSlot, ReaderKeepsTheObjectAndTheReplacedOneGoesOutsideTheLock)
{
    std::atomic<bool> firstGone{false};
    Slot().Set(std::make_shared<CReader>(&firstGone));
    std::shared_ptr<CReader> held = Slot().Get();
    Slot().Set(nullptr);
    EXPECT_FALSE(firstGone) << "a reader still holds it";
    EXPECT_EQ(Slot().Get(), nullptr);
    held.reset();
    EXPECT_TRUE(firstGone);

    // Fault guarded: the replaced object released under the lock, where its
    // destructor's read of the slot never returns. Run on a thread of its own
    // so the test fails instead of hanging.
    std::atomic<bool> secondGone{false};
    std::atomic<bool> thirdGone{false};
    Slot().Set(std::make_shared<CReader>(&secondGone));
    std::thread replacer([&] { Slot().Set(std::make_shared<CReader>(&thirdGone)); });
    const bool done = vanetest::WaitUntil([&] { return secondGone.load(); }, 10000);
    EXPECT_TRUE(done) << "the replaced object's destructor did not finish";
    if (!done) {
        replacer.detach();
        return;
    }
    replacer.join();
    Slot().Set(nullptr);
    EXPECT_TRUE(thirdGone);
}

}  // namespace
