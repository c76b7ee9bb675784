/*
 * PrintDlg.cpp - PrintDlgW and PrintDlgA without a dialog: a missing structure, and the default
 * printer's settings asked for with PD_RETURNDEFAULT, without and with a device context. Every
 * call is followed by a check of CommDlgExtendedError. A machine without a default printer
 * skips the printer requests. Nothing is left behind: the handles the dialog hands out are freed.
 */
#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include "kelptest.h"
#include "dialog_rules.h"

static_assert(sizeof(PRINTDLGW) == 120 && sizeof(PRINTDLGA) == 120, "PRINTDLG is 120 bytes");
static_assert(PD_RETURNDEFAULT == 0x400 && (PD_RETURNDEFAULT | PD_RETURNDC) == 0x500, "PD_ flags");
static_assert(CDERR_INITIALIZATION == 2 && PDERR_NODEFAULTPRN == DlgPdErrNoDefaultPrn &&
              PDERR_CREATEICFAILURE == DlgPdErrCreateIcFailure, "extended errors");

/* Frees what a request handed out: the context (when there is one) and both global handles. */
template <typename PD>
static void FreePrintDlg(PD *pd)
{
    if (pd->hDC) DeleteDC(pd->hDC);
    if (pd->hDevMode) GlobalFree(pd->hDevMode);
    if (pd->hDevNames) GlobalFree(pd->hDevNames);
}

/* The checks of a PD_RETURNDEFAULT | PD_RETURNDC request, or its skip. */
template <typename PD>
static void CheckReturnDc(const PD *pd, BOOL ret, DWORD error, BOOL may_skip)
{
    PrintVerdict verdict = JudgePrintDc(may_skip, ret, error, pd->hDC != NULL);

    if (verdict.branch == PrintNoDefault)
    {
        skip("No default printer\n");
        return;
    }
    if (verdict.branch == PrintSucceeded)
    {
        ok(verdict.first_ok, "No device context\n");
        ok(verdict.error_ok, "Extended error 0x%lx after success\n", error);
    }
    else
    {
        ok(verdict.first_ok, "Device context %p after failure\n", pd->hDC);
        ok(verdict.error_ok, "Extended error 0x%lx\n", error);
    }
}

START_TEST(PrintDlg)
{
    PRINTDLGW pdw;
    PRINTDLGA pda;
    BOOL ret;
    DWORD error;
    PrintVerdict verdict;

    ret = PrintDlgW(NULL);
    error = CommDlgExtendedError();
    ok(!ret, "PrintDlgW(NULL) returned %d\n", ret);
    ok(error == CDERR_INITIALIZATION, "Extended error 0x%lx\n", error);

    ZeroMemory(&pdw, sizeof(pdw));
    pdw.lStructSize = sizeof(pdw);
    pdw.Flags = PD_RETURNDEFAULT;
    ret = PrintDlgW(&pdw);
    error = CommDlgExtendedError();
    verdict = JudgePrintDefault(ret, error);
    FreePrintDlg(&pdw);
    if (verdict.branch == PrintNoDefault)
        skip("No default printer\n");
    else
    {
        ok(verdict.first_ok, "PrintDlgW(PD_RETURNDEFAULT) failed with extended error 0x%lx\n", error);
        ok(verdict.error_ok, "Extended error 0x%lx after success\n", error);

        ZeroMemory(&pdw, sizeof(pdw));
        pdw.lStructSize = sizeof(pdw);
        pdw.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
        ret = PrintDlgW(&pdw);
        error = CommDlgExtendedError();
        CheckReturnDc(&pdw, ret, error, FALSE);
        FreePrintDlg(&pdw);
    }

    ret = PrintDlgA(NULL);
    error = CommDlgExtendedError();
    ok(!ret, "PrintDlgA(NULL) returned %d\n", ret);
    ok(error == CDERR_INITIALIZATION, "Extended error 0x%lx\n", error);

    /* the ANSI half asks for the context at once */
    ZeroMemory(&pda, sizeof(pda));
    pda.lStructSize = sizeof(pda);
    pda.Flags = PD_RETURNDEFAULT | PD_RETURNDC;
    ret = PrintDlgA(&pda);
    error = CommDlgExtendedError();
    CheckReturnDc(&pda, ret, error, TRUE);
    FreePrintDlg(&pda);
}
