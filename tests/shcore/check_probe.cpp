/*
 * check_probe.cpp - a program that links shcore.dll and imports two of its functions the
 * ordinary way, for the run-time lookup check to refuse. It is built, never run.
 */
#include <windows.h>
#include <shlwapi.h>

int main(void)
{
    IUnknown *unk = NULL;
    DWORD size = 0;

    if (GetProcessReference(&unk) == S_OK) unk->Release();
    return static_cast<int>(SHGetValueA(HKEY_CURRENT_USER, "Software", "none", NULL, NULL, &size));
}
