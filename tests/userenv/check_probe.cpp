/*
 * check_probe.cpp - a program that imports the three functions userenv_tests looks up at run
 * time (CreateUserProfileW as ordinal 110 of userenv.dll, through an import library made from
 * check_probe.def), for the lookup check to refuse. It is built, never run.
 */
#include <windows.h>
#include <userenv.h>

#include "userenv_ordinals.h"

int main(void)
{
    WCHAR path[MAX_PATH];
    PSID sid = NULL;

    if (SUCCEEDED(DeriveAppContainerSidFromAppContainerName(L"probe", &sid))) FreeSid(sid);
    if (CreateUserProfileW(NULL, L"probe")) return 1;
    return static_cast<int>(CreateProfile(L"S-1-0-0", L"probe", path, MAX_PATH));
}
