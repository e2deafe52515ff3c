// The catch-all that ends every boundary: exported functions, thread bodies,
// window procedures and callbacks from other libraries. An exception that
// reaches it is logged with the boundary's name and goes no further.
#pragma once

#include <exception>
#include <utility>

#include "platform/glog/glog.h"

// Runs `body()`; true when it returned, false when it threw.
template <typename Body>
bool RunGuarded(const char* where, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        GLog::ErrorLogFmt("%s: exception=%s", where, e.what());
    } catch (...) {
        GLog::ErrorLogFmt("%s: unknown exception", where);
    }
    return false;
}
