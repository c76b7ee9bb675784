/*
 * check_probe.cpp - what the image check of comdlg32_tests must refuse: a program that imports
 * SHCreateItemFromParsingName at load time, none of the dialog functions, and no test registry.
 */
#include <windows.h>
#include <shobjidl.h>

int main(int argc, char **)
{
    IShellItem *item = NULL;

    /* never called: the import alone is what the check looks for */
    if (argc > 100 && SUCCEEDED(SHCreateItemFromParsingName(L"C:\\", NULL, IID_IShellItem, (void **)&item)) && item)
        item->Release();
    return 0;
}
