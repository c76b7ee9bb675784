/*
 * dbgstr_layout.h - the layouts of the platform structures that the debug-string formatters
 * read (GUID, POINT, SIZE, RECT, VARIANT), for code that includes no platform header.
 * port_windows.cpp checks them against the platform's own declarations.
 */
#ifndef KELPTEST_DBGSTR_LAYOUT_H
#define KELPTEST_DBGSTR_LAYOUT_H

#include "kelptest.h"

struct kelptest_guid_layout
{
    unsigned int data1;
    unsigned short data2, data3;
    unsigned char data4[8];
};

struct kelptest_pair_layout  /* POINT (x, y) and SIZE (cx, cy): two 32-bit LONGs */
{
    int a, b;
};

struct kelptest_rect_layout
{
    int left, top, right, bottom;
};

struct kelptest_variant_layout
{
    unsigned short vt, reserved1, reserved2, reserved3;
    union
    {
        kelptest_wchar *bstr;
        short boolean;
        unsigned int ui4;
    };
};

#endif /* KELPTEST_DBGSTR_LAYOUT_H */
