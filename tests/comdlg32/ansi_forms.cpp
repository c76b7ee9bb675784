/*
 * ansi_forms.cpp - the ANSI form of the long-name test's filter, through the code-page
 * conversion of the platform (or of the native layer, where the rules are tested).
 */
#include <windows.h>

#include "dialog_rules.h"

int ProbeFilterToAnsi(const dlg_wchar filter[FilterChars], char out[FilterAnsiBytes])
{
    return WideCharToMultiByte(CP_ACP, 0, filter, FilterChars, out, FilterAnsiBytes, NULL, NULL);
}
