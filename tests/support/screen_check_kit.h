// The screen check (screen_check.h) of kit windows of this very process:
// their element trees and skins come straight from the kit.
#pragma once

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "platform/soui/test_hooks.h"
#include "tests/support/screen_check.h"

namespace screencheck {

// Holds a fixed list of window handles, which it does not own; a window created later is not
// looked at unless its handle was given.
class CKitSource : public ISource {
public:
    explicit CKitSource(std::vector<HWND> hosts) : m_hosts(std::move(hosts)) {}

    std::vector<SHostTree> ShownHosts() override
    {
        std::vector<SHostTree> shown;
        for (HWND hwnd : m_hosts) {
            SOUI::SHostWnd* host = SOUI::testhooks::HostFromHwnd(hwnd);
            if (!host || !IsWindowVisible(hwnd))
                continue;
            // Text that does not parse gives null and the host is dropped. The parsed root is
            // itself the tree, so holder and pointer name the same object.
            std::shared_ptr<cJSON> tree(cJSON_Parse(SOUI::testhooks::DumpTree(*host).c_str()), cJSON_Delete);
            if (tree)
                shown.push_back({hwnd, tree, tree.get()});
        }
        return shown;
    }

    // The fill is passed on as the kit gives it, without the byte swap that CProbeSource applies.
    std::vector<SFrame> SkinFrames(const std::string& skin, int width, int height) override
    {
        std::vector<SFrame> frames;
        for (const SOUI::testhooks::SkinFrameStat& stat :
             SOUI::testhooks::MeasureSkinFrames(SOUI::S_CA2W(skin.c_str()).c_str(), width, height))
            frames.push_back({stat.colours, stat.fill});
        return frames;
    }

private:
    std::vector<HWND> m_hosts;
};

}  // namespace screencheck
