// Roomvane built once more for whole-program tests: the same start-up, with
// the test probe's hidden window made once the kit's application is set up.
#include <windows.h>

#include "roomvane/roomvane_app.h"
#include "tests/probe/test_probe.h"

namespace {

void StartProbe() { vaneprobe::StartTestProbe(); }

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    const SRoomvaneHooks hooks = {StartProbe};
    return RunRoomvane(instance, commandLine, &hooks);
}
