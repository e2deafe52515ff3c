// Roomvane.exe: the live-classroom program.
#include <windows.h>

#include "roomvane/roomvane_app.h"

// Hands instance and command line to RunRoomvane without any hooks.
int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
{
    return RunRoomvane(instance, commandLine);
}
