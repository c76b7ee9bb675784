/*
 * dbgstr.cpp - printable renderings of strings, GUIDs, geometry, 64-bit numbers and VARIANTs
 * for test messages. Results are carved out of the calling thread's scratch ring.
 *
 * Portable: the platform structures are read through layout mirrors (checked against the
 * platform headers in port_windows.cpp).
 */
#include "dbgstr_layout.h"
#include "port.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const char hex_digits[] = "0123456789abcdef";

/* Formats into a buffer that is known to be large enough; gives the length written. */
static size_t format(char *buf, size_t size, const char *fmt, ...) KELPTEST_PRINTF(3, 4);
static size_t format(char *buf, size_t size, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    kelptest_vformat(buf, size, fmt, args);
    va_end(args);
    return strlen(buf);
}

extern "C" char *kelptest_get_scratch(size_t n)
{
    struct kelptest_thread_data *data = kelptest_get_thread_data();
    char *start = data->scratch_next;

    /* start + n reaching or passing the ring's end, compared without forming that pointer */
    if (data->scratch + sizeof(data->scratch) - start <= static_cast<ptrdiff_t>(n)) start = data->scratch;
    data->scratch_next = start + n;
    return start;
}

/* Gives back the unused rest of a reservation: the ring continues after the terminator. */
static void give_back(char *end)
{
    kelptest_get_thread_data()->scratch_next = end;
}

static const char *resource_id(uintptr_t id)
{
    char *res = kelptest_get_scratch(6);
    format(res, 6, "#%04x", static_cast<unsigned>(id & 0xffff));
    return res;
}

/* Writes one character in its printable form; gives the new write position. */
static char *put_escaped(char *dst, unsigned c)
{
    switch (c)
    {
    case '\t': *dst++ = '\\'; *dst++ = 't'; return dst;
    case '\n': *dst++ = '\\'; *dst++ = 'n'; return dst;
    case '\r': *dst++ = '\\'; *dst++ = 'r'; return dst;
    case '"':  *dst++ = '\\'; *dst++ = '"'; return dst;
    case '\\': *dst++ = '\\'; *dst++ = '\\'; return dst;
    }
    if (c >= 0x20 && c <= 0x7e)
    {
        *dst++ = static_cast<char>(c);
        return dst;
    }
    *dst++ = '\\';
    *dst++ = hex_digits[(c >> 12) & 0xf];
    *dst++ = hex_digits[(c >> 8) & 0xf];
    *dst++ = hex_digits[(c >> 4) & 0xf];
    *dst++ = hex_digits[c & 0xf];
    return dst;
}

/* Closing quote, "..." when two or more characters were left out, terminator. */
static char *finish_quoted(char *dst, int remaining)
{
    *dst++ = '"';
    if (remaining >= 2)
    {
        *dst++ = '.';
        *dst++ = '.';
        *dst++ = '.';
    }
    *dst++ = 0;
    return dst;
}

extern "C" const char *kelp_dbgstr_an(const char *str, int n)
{
    char *res, *dst, *limit;
    int budget;

    if (reinterpret_cast<uintptr_t>(str) < 0x10000)
        return str ? resource_id(reinterpret_cast<uintptr_t>(str)) : "(null)";
    if (n == -1) n = static_cast<int>(strlen(str));
    if (n < 0) n = 0;

    budget = n < 60 ? 5 * n : 300;
    res = kelptest_get_scratch(static_cast<size_t>(budget) + 12);
    dst = res;
    limit = res + budget + 2;
    *dst++ = '"';
    while (n > 0 && dst <= limit)
    {
        dst = put_escaped(dst, static_cast<unsigned char>(*str++));
        n--;
    }
    dst = finish_quoted(dst, n);
    give_back(dst);
    return res;
}

static int wide_length(const kelptest_wchar *str)
{
    int n = 0;
    while (str[n]) n++;
    return n;
}

extern "C" const char *kelp_dbgstr_wn(const kelptest_wchar *str, int n)
{
    char work[304], *dst, *res;
    size_t length;

    if (!str) return "(null)";
    if (reinterpret_cast<uintptr_t>(str) < 0x10000) return resource_id(reinterpret_cast<uintptr_t>(str));
    if (kelptest_port_bad_string_w(str, n)) return "(invalid)";
    if (n == -1) n = wide_length(str);
    if (n < 0) n = 0;

    dst = work;
    *dst++ = 'L';
    *dst++ = '"';
    while (n > 0 && dst <= work + 290)
    {
        dst = put_escaped(dst, static_cast<unsigned>(*str++) & 0xffff);
        n--;
    }
    dst = finish_quoted(dst, n);

    length = static_cast<size_t>(dst - work);
    res = kelptest_get_scratch(length);
    memcpy(res, work, length);
    return res;
}

extern "C" const char *kelp_dbgstr_guid(const struct _GUID *guid)
{
    const kelptest_guid_layout *g = reinterpret_cast<const kelptest_guid_layout *>(guid);
    char *res;

    if (!guid) return "(null)";
    res = kelptest_get_scratch(39);
    format(res, 39, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g->data1, g->data2, g->data3,
           g->data4[0], g->data4[1], g->data4[2], g->data4[3], g->data4[4], g->data4[5], g->data4[6], g->data4[7]);
    return res;
}

/* Point, size and rectangle: a 60-byte reservation, the rest given back. */
static const char *pair(int a, int b)
{
    char *res = kelptest_get_scratch(60);
    give_back(res + format(res, 60, "(%d,%d)", a, b) + 1);
    return res;
}

extern "C" const char *kelp_dbgstr_point(const struct tagPOINT *point)
{
    const kelptest_pair_layout *p = reinterpret_cast<const kelptest_pair_layout *>(point);
    return point ? pair(p->a, p->b) : "(null)";
}

extern "C" const char *kelp_dbgstr_size(const struct tagSIZE *size)
{
    const kelptest_pair_layout *p = reinterpret_cast<const kelptest_pair_layout *>(size);
    return size ? pair(p->a, p->b) : "(null)";
}

extern "C" const char *kelp_dbgstr_rect(const struct tagRECT *rect)
{
    const kelptest_rect_layout *r = reinterpret_cast<const kelptest_rect_layout *>(rect);
    char *res;

    if (!rect) return "(null)";
    res = kelptest_get_scratch(60);
    give_back(res + format(res, 60, "(%d,%d)-(%d,%d)", r->left, r->top, r->right, r->bottom) + 1);
    return res;
}

extern "C" const char *kelp_dbgstr_longlong(unsigned long long value)
{
    unsigned high = static_cast<unsigned>(value >> 32), low = static_cast<unsigned>(value);
    char *res = kelptest_get_scratch(20);
    size_t length = high ? format(res, 20, "%x%08x", high, low) : format(res, 20, "%x", low);

    give_back(res + length + 1);
    return res;
}

extern "C" const char *kelp_dbgstr_variant(const struct tagVARIANT *variant)
{
    static char buffer[400];
    const kelptest_variant_layout *v = reinterpret_cast<const kelptest_variant_layout *>(variant);

    if (!variant) return "(null)";
    switch (v->vt)
    {
    case 0:  /* VT_EMPTY */
        return "{VT_EMPTY}";
    case 8:  /* VT_BSTR */
        format(buffer, sizeof(buffer), "{VT_BSTR: %s}", kelp_dbgstr_wn(v->bstr, -1));
        break;
    case 11: /* VT_BOOL */
        format(buffer, sizeof(buffer), "{VT_BOOL: %x}", static_cast<unsigned>(static_cast<int>(v->boolean)));
        break;
    case 19: /* VT_UI4 */
        format(buffer, sizeof(buffer), "{VT_UI4: %u}", v->ui4);
        break;
    default:
        format(buffer, sizeof(buffer), "{vt %d}", v->vt);
        break;
    }
    return buffer;
}

extern "C" const char *__kelp_dbg_strdup(const char *str)
{
    static char *ring[32];
    static unsigned position;
    size_t length;
    char *copy, *old;

    /* a null string or a failed allocation gives a printable constant rather than a crash */
    if (!str) return "(null)";
    length = strlen(str) + 1;
    if (!(copy = static_cast<char *>(malloc(length)))) return "(null)";
    memcpy(copy, str, length);

    old = __atomic_exchange_n(&ring[__atomic_add_fetch(&position, 1, __ATOMIC_SEQ_CST) % 32], copy, __ATOMIC_SEQ_CST);
    free(old);
    return copy;
}
