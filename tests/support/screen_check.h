// What a teacher and a student see of a live window, checked on the screen
// as a person looks at it: every shown text reaches the screen whole (drawn
// again with plain GDI in the element's font and colour and compared with
// the screen's pixels), the regions a step shows are not covered by another
// window, buttons carry a pictogram and readable text (measured from their
// skins' frames in the program's own resource library), and content sits
// where it belongs. The expectations are a table per step and role.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/probe_client.h"

namespace screencheck {

// One shown kit host and its element tree (the kit's dump).
struct SHostTree {
    HWND hwnd = nullptr;
    std::shared_ptr<cJSON> holder;  // owns `tree`
    const cJSON* tree = nullptr;
};

// One state of a skin drawn over white: how many colours, which fills most.
struct SFrame {
    int colours = 0;
    COLORREF fill = 0;
};

// Where the look learns what the program shows: its hosts and its skins.
class ISource {
public:
    virtual ~ISource() = default;
    virtual std::vector<SHostTree> ShownHosts() = 0;
    // Each state of a skin of the program's resource library drawn at that
    // size; empty when it has no such skin.
    virtual std::vector<SFrame> SkinFrames(const std::string& skin, int width, int height) = 0;
};

// Another program, through its test probe.
class CProbeSource : public ISource {
public:
    explicit CProbeSource(vanetest::CProbeClient& probe) : m_probe(probe) {}
    std::vector<SHostTree> ShownHosts() override;
    std::vector<SFrame> SkinFrames(const std::string& skin, int width, int height) override;

private:
    vanetest::CProbeClient& m_probe;
};

// One window (a live window, or any other host) shown on the screen, with
// the picture just taken of it.
struct SView {
    std::string step;  // the step's name ("enter", "switch", ...)
    std::string role;  // "teacher", "student"
    ISource* source = nullptr;
    HWND live = nullptr;  // the live window, whose pages the table's regions hold
    RECT area = {};  // the picture's rectangle (screen)
    const std::vector<DWORD>* pixels = nullptr;  // 32-bit, top-down, of `area`
    // A window of the run's own put on top on purpose (the board to share),
    // whose rectangle is left out of every look; or null.
    HWND aside = nullptr;
};

// What the view shows that a person could not use: one line each, naming
// the step, role, element and what is wrong; empty when all holds.
std::vector<std::string> Look(const SView& view);

// Whether what Look finds fails the test or run that looked, or is only
// reported, one "screen: ..." line each. The check reports while the
// remaining defects of what a person sees are being mended; the environment
// variable VANE_SCREEN_CHECK=fail makes its findings fail.
bool FindingsFail();

// The contrast ratio of two colours as the web's accessibility guidelines
// define it (1 to 21).
double ContrastRatio(COLORREF a, COLORREF b);

// How many pixels of `text` drawn in `rect` (screen) with the kit's font
// (Tahoma, `fontPx` high, no smoothing) in `colour` with DrawText `format`
// lie inside `clip`, and how many of them the picture shows in that colour.
struct SInk {
    size_t drawn = 0;
    size_t seen = 0;
};
SInk TextInk(const SView& view, const std::wstring& text, const RECT& rect, int fontPx, bool bold, COLORREF colour,
             UINT format, const RECT& clip);

}  // namespace screencheck
