/*
 * SHCreateThreadWithHandle.cpp - the thread that shcore.dll's SHCreateThreadWithHandle starts
 * runs the given procedure with the given argument and hands back its handle; without a place
 * for the handle the call fails. shcore is loaded by name.
 */
#include <windows.h>
#include <shlwapi.h>

#include "kelptest_win.h"

/* Written by the started thread. It lives at file level, so that a thread still running after
 * a failed wait never writes into a stack frame that is gone. */
static LONG lRan;

static DWORD WINAPI ThreadProc(void *param)
{
    *(LONG *)param = 1;
    return 0x1234;
}

START_TEST(SHCreateThreadWithHandle)
{
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (!shcore)
    {
        skip("No shcore.dll\n");
        return;
    }

    auto pSHCreateThreadWithHandle =
        kelptest_get_proc<decltype(&SHCreateThreadWithHandle)>(shcore, "SHCreateThreadWithHandle");
    if (!pSHCreateThreadWithHandle)
    {
        skip("No SHCreateThreadWithHandle in shcore\n");
        FreeLibrary(shcore);
        return;
    }

    /* 1 is no handle that a thread can have: a value above it was written by the call */
    HANDLE hThread = (HANDLE)(ULONG_PTR)1;
    DWORD dwExit = 0;
    bool thread_may_run; /* a started thread runs shcore code until it ends */
    BOOL ret;

    lRan = 0;
    ret = pSHCreateThreadWithHandle(ThreadProc, &lRan, 0, NULL, &hThread);
    ok(ret == TRUE, "ret %d\n", ret);
    ok((ULONG_PTR)hThread > 1, "no thread handle\n");
    thread_may_run = ret != FALSE;
    if (ret && (ULONG_PTR)hThread > 1)
    {
        DWORD wait = WaitForSingleObject(hThread, 10000);
        ok(wait == WAIT_OBJECT_0, "Wrong value for '%s', expected: 0 (0x%x), got: 0x%x\n",
           "WaitForSingleObject(hThread, 10000)", 0, (unsigned int)wait);
        /* a thread that is still running reports STILL_ACTIVE as its exit code */
        GetExitCodeThread(hThread, &dwExit);
        ok(dwExit == 0x1234, "Wrong value for '%s', expected: 0x1234 (0x%x), got: 0x%x\n", "dwExit", 0x1234,
           (unsigned int)dwExit);
        /* what the thread writes is read only once it has ended */
        if (wait == WAIT_OBJECT_0)
        {
            thread_may_run = false;
            ok(lRan == 1, "Wrong value for '%s', expected: 1 (0x%x), got: 0x%x\n", "lRan", 1, (unsigned int)lRan);
        }
    }
    if ((ULONG_PTR)hThread > 1) CloseHandle(hThread);

    /* without a place for the handle no thread is started */
    ret = pSHCreateThreadWithHandle(ThreadProc, &lRan, 0, NULL, NULL);
    ok(ret == FALSE, "ret %d\n", ret);
    if (ret) thread_may_run = true;

    /* a thread that may still be running keeps shcore loaded */
    if (!thread_may_run) FreeLibrary(shcore);
}
