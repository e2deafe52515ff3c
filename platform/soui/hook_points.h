// Points where test builds watch the kit (set only by soui/test_hooks.h).
#pragma once

namespace SOUI {
class SHostDialog;
class SHostWnd;

namespace hookpoints {
// Called when a modal dialog is shown, before its loop runs.
extern void (*onModalShown)(SHostDialog* dlg);
}  // namespace hookpoints
}  // namespace SOUI
