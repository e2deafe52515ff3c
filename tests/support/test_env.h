// Small helpers that test programs share: reading what the host-side fixture
// step prepared, and waiting with a deadline instead of a fixed sleep.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace vanetest {

// The folder that the fixture step filled (see tools/with_fixture.py), or "".
inline std::string FixtureDir()
{
    const char* dir = std::getenv("VANE_FIXTURE_DIR");
    return dir ? dir : "";
}

// A value the fixture step exported as VANE_FIXTURE_<name>, or "".
inline std::string FixtureValue(const std::string& name)
{
    const char* value = std::getenv(("VANE_FIXTURE_" + name).c_str());
    return value ? value : "";
}

// Polls `done` until it returns true or `timeoutMs` passes; pumps this thread's
// window messages meanwhile so windows of the test stay responsive.
inline bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace vanetest
