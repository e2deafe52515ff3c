// Hubvane.exe: the client's main program.
#include <windows.h>

#include "client/hubvane_app.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunHubvane(instance); }
