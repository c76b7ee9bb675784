/*
 * json.cpp - the reports' JSON reader and writer.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace suite::json {

namespace {

/* Length of the valid UTF-8 sequence that starts at s[i], or 0 when the byte there does not
 * start one (overlong forms, surrogates and values past U+10FFFF are invalid). */
size_t utf8_length(std::string_view s, size_t i)
{
    // Goes through unsigned char because plain char may be signed, and bytes from 0x80 up would
    // then compare as negative.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned lowest, value;
    // The lead byte gives the length, its payload bits and the lowest value that needs that
    // length. 0xc0 and 0xc1 could only begin overlong forms, and bytes above 0xf4 only values past
    // U+10FFFF, so neither is accepted.
    if (c >= 0xc2 && c <= 0xdf)
        length = 2, lowest = 0x80, value = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        length = 3, lowest = 0x800, value = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        length = 4, lowest = 0x10000, value = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // inside s.
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; k++)
    {
        const unsigned char next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac, which is U+20AC.
        value = (value << 6) | (next & 0x3f);
    }
    // The lead byte alone does not rule out every bad form: e0 80 80 yields 0, below the 0x800
    // that three bytes require, and ed a0 80 yields the surrogate 0xd800.
    if (value < lowest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    return length;
}

// Expects a code point up to 0x10ffff that is not a surrogate and does not check this; string()
// replaces lone surrogates before it calls here.
void append_utf8(std::string &out, unsigned code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
    else
    {
        // For example, 0x1f600 becomes f0 9f 98 80.
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

const char replacement[] = "\xef\xbf\xbd"; /* U+FFFD */

// A recursive descent parser for one document. Each reading method starts with pos_ on the first
// character of its item and leaves it just past the item on success. On failure it returns false,
// which every caller passes straight up. It holds only a view, so the text must outlive it.
class Parser
{
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool document(Value *out, std::string *error)
    {
        skip_space();
        if (!value(out, 0))
            return fail_out(error);
        skip_space();
        if (pos_ != text_.size())
        {
            fail("text after the end of the document");
            return fail_out(error);
        }
        return true;
    }

private:
    // The caller may pass a null error when it does not want the message.
    bool fail_out(std::string *error)
    {
        if (error)
            *error = "JSON at byte " + std::to_string(error_pos_) + ": " + message_;
        return false;
    }

    // Keeps the first message and its position; a later call changes neither. It always returns
    // false, so that a method can report and leave in one statement.
    bool fail(const char *message)
    {
        if (message_.empty())
        {
            message_ = message;
            error_pos_ = pos_;
        }
        return false;
    }

    void skip_space()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            pos_++;
    }

    // substr stops at the end of the text, so a cut-off word such as "tru" simply does not match.
    // What follows the word is left to the caller: "nullx" passes here and then fails in
    // document() as text after the end.
    bool literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word)
            return fail("unknown literal");
        pos_ += word.size();
        return true;
    }

    // Expects white space to be skipped already and out to be a fresh Value, since arrays, objects
    // and strings are appended to. depth is the number of arrays and objects around this value.
    bool value(Value *out, int depth)
    {
        if (pos_ >= text_.size())
            return fail("unexpected end of text");
        switch (text_[pos_])
        {
        case 'n':
            out->type = Value::Type::null;
            return literal("null");
        case 't':
            out->type = Value::Type::boolean;
            out->boolean = true;
            return literal("true");
        case 'f':
            out->type = Value::Type::boolean;
            out->boolean = false;
            return literal("false");
        case '"':
            out->type = Value::Type::string;
            return string(&out->string);
        case '[':
            out->type = Value::Type::array;
            // The outermost array or object has depth 1, so 64 levels are accepted and the 65th is
            // refused.
            return array(out, depth + 1);
        case '{':
            out->type = Value::Type::object;
            return object(out, depth + 1);
        // Whatever starts no other kind of value goes to number(), which reports "expected a
        // value" if it finds neither a digit nor a minus before one.
        default:
            out->type = Value::Type::number;
            return number(&out->number);
        }
    }

    bool array(Value *out, int depth)
    {
        if (depth > max_depth)
            return fail("nested too deeply");
        pos_++; /* [ */
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == ']')
        {
            pos_++;
            return true;
        }
        for (;;)
        {
            // The element is parsed in place. The pointer to it stays good during the call,
            // because nested parsing grows only the element's own containers, not this vector.
            out->array.emplace_back();
            skip_space();
            if (!value(&out->array.back(), depth))
                return false;
            skip_space();
            if (pos_ >= text_.size())
                return fail("unexpected end of text in an array");
            if (text_[pos_] == ']')
            {
                pos_++;
                return true;
            }
            if (text_[pos_] != ',')
                return fail("expected ',' or ']'");
            // After a comma the loop demands another element, so "[1,]" fails: value() meets the
            // bracket and number() refuses it.
            pos_++;
        }
    }

    bool object(Value *out, int depth)
    {
        if (depth > max_depth)
            return fail("nested too deeply");
        pos_++; /* { */
        skip_space();
        if (pos_ < text_.size() && text_[pos_] == '}')
        {
            pos_++;
            return true;
        }
        for (;;)
        {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"')
                return fail("expected a member name");
            // Repeated names are all kept as separate members, in order; find() then gives the
            // first.
            out->object.emplace_back();
            if (!string(&out->object.back().first))
                return false;
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != ':')
                return fail("expected ':'");
            pos_++;
            skip_space();
            if (!value(&out->object.back().second, depth))
                return false;
            skip_space();
            if (pos_ >= text_.size())
                return fail("unexpected end of text in an object");
            if (text_[pos_] == '}')
            {
                pos_++;
                return true;
            }
            if (text_[pos_] != ',')
                return fail("expected ',' or '}'");
            // The next round insists on a quote, so a comma before the closing brace fails with
            // "expected a member name".
            pos_++;
        }
    }

    bool hex4(unsigned *code)
    {
        if (pos_ + 4 > text_.size())
            return fail("short \\u escape");
        unsigned value = 0;
        for (int k = 0; k < 4; k++)
        {
            const char c = text_[pos_ + k];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        pos_ += 4;
        *code = value;
        return true;
    }

    bool string(std::string *out)
    {
        pos_++; /* opening quote */
        for (;;)
        {
            if (pos_ >= text_.size())
                return fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"')
            {
                pos_++;
                return true;
            }
            // Line breaks and tabs inside a string must therefore come as escapes.
            if (c < 0x20)
                return fail("control character in a string");
            if (c != '\\')
            {
                // Copies one whole character at a time, so a multi-byte sequence is checked before
                // any of it reaches out.
                const size_t length = utf8_length(text_, pos_);
                if (!length)
                    return fail("not valid UTF-8");
                out->append(text_.substr(pos_, length));
                pos_ += length;
                continue;
            }
            pos_++;
            if (pos_ >= text_.size())
                return fail("unterminated string");
            const char e = text_[pos_++];
            switch (e)
            {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u':
            {
                unsigned code;
                if (!hex4(&code))
                    return false;
                /* a pair of surrogates is one character; a lone one reads as U+FFFD */
                if (code >= 0xd800 && code <= 0xdbff && text_.substr(pos_, 2) == "\\u")
                {
                    const size_t before = pos_;
                    unsigned low;
                    pos_ += 2;
                    if (!hex4(&low))
                        return false;
                    // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) +
                    // 0x200 = 0x1f600. The largest pair gives 0x10ffff, so the result always fits
                    // four UTF-8 bytes.
                    if (low >= 0xdc00 && low <= 0xdfff)
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    else
                        pos_ = before;
                }
                // Still in the surrogate range means unpaired: a high one without its partner, or
                // a low one that came first.
                if (code >= 0xd800 && code <= 0xdfff)
                    *out += replacement;
                else
                    append_utf8(*out, code);
                break;
            }
            default:
                // pos_ already stands past the escape letter; stepping back makes the reported
                // offset point at it.
                pos_--;
                return fail("bad escape");
            }
        }
    }

    // Walks the JSON number grammar by hand to find where the number ends, then converts exactly
    // that span.
    bool number(double *out)
    {
        const size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-')
            pos_++;
        if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
            return fail("expected a value");
        // A leading zero stands alone, so "012" ends after the 0 and the caller fails on the 1
        // that follows.
        if (text_[pos_] == '0')
            pos_++;
        else
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
        if (pos_ < text_.size() && text_[pos_] == '.')
        {
            pos_++;
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
                return fail("expected a digit after '.'");
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E'))
        {
            pos_++;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                pos_++;
            if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9')
                return fail("expected a digit in the exponent");
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                pos_++;
        }
        /* from_chars reads no sign of plus and no locale: the grammar was checked above */
        const char *first = text_.data() + start;
        const auto result = std::from_chars(first, text_.data() + pos_, *out);
        // A number that a double cannot hold, such as 1e999, is an error. pos_ goes back so that
        // the offset names the start of the number, not its end.
        if (result.ec == std::errc::result_out_of_range)
        {
            pos_ = start;
            return fail("number out of range");
        }
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t error_pos_ = 0;
    // Empty means that nothing has failed yet; fail() relies on this, so its messages must not be
    // empty.
    std::string message_;
};

} // namespace

// A linear search, whose pointer leads into this Value and is good only until its members change.
// A parsed value that is not an object has no members and gives null.
const Value *Value::find(std::string_view key) const
{
    for (const auto &member : object)
        if (member.first == key)
            return &member.second;
    return nullptr;
}

// Starts from an empty Value because the parser appends; a tree left from an earlier call would
// otherwise mix with the new one. After a failure, out may hold the part read so far.
bool parse(std::string_view text, Value *out, std::string *error)
{
    *out = Value();
    return Parser(text).document(out, error);
}

void write_string(std::string &out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Each continue in this switch goes on with the for loop, past the code below; only the
        // default case reaches it.
        switch (c)
        {
        case '"': out += "\\\""; i++; continue;
        case '\\': out += "\\\\"; i++; continue;
        case '\n': out += "\\n"; i++; continue;
        case '\r': out += "\\r"; i++; continue;
        case '\t': out += "\\t"; i++; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7f)
        {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            i++;
            continue;
        }
        const size_t length = utf8_length(s, i);
        if (!length)
        {
            out += replacement;
            // Moves on by one byte only, so the bytes after a bad one are each judged anew and a
            // valid character among them survives.
            i++;
            continue;
        }
        out.append(s.substr(i, length));
        i += length;
    }
    out += '"';
}

void write_number(std::string &out, double value)
{
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(value))
        value = 0;
    char buf[64];
    // The limit is 2 to the power 53. Below it a double holds each integer exactly, and the cast
    // to long long cannot overflow.
    if (value == std::floor(value) && std::fabs(value) < 9.007199254740992e15)
    {
        snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(value));
        out += buf;
        return;
    }
    /* fixed point through the run time's own formatting (the C library's floating to_chars
     * would bring the toolchain's printf emulation into the programs), trailing zeros cut */
    snprintf(buf, sizeof(buf), "%.6f", value);
    std::string text = buf;
    for (char &c : text)
        if (c == ',')
            c = '.'; /* a decimal comma of a locale that a host program may have set */
    // 2.500000 becomes 2.5. For 0.0000001 the text is 0.000000, which shrinks to "0." and then
    // loses its point as well.
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is cut to "-0"; it is
    // written as plain 0.
    out += text == "-0" ? "0" : text;
}

// Uses the same replacement rule as write_string, but without quotes or escapes. The bytes e2 82
// followed by A give two U+FFFD and then A: the cut-off lead byte and the stray continuation byte
// are replaced separately.
std::string valid_utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
    {
        const size_t length = utf8_length(s, i);
        if (!length)
        {
            out += replacement;
            i++;
            continue;
        }
        out.append(s.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace suite::json
