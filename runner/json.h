/*
 * json.h - the small JSON reader and writer of the suite's reports: a value tree, a strict
 * parser (valid UTF-8 only, bounded nesting) and string output that is always valid UTF-8.
 * Portable: no platform headers.
 */
#ifndef SUITE_JSON_H
#define SUITE_JSON_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suite::json {

struct Value
{
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    double number = 0;
    std::string string;                                  /* UTF-8 */
    std::vector<Value> array;
    std::vector<std::pair<std::string, Value>> object;   /* in the order read */

    /* The member named key (the first one, when repeated); null when there is none. */
    const Value *find(std::string_view key) const;
};

/* Nesting deeper than this is refused, so that hostile input cannot exhaust the stack. */
constexpr int max_depth = 64;

/* Parses one JSON text (surrounding white space allowed). On failure gives false and a message
 * with the byte offset where the text went wrong. */
bool parse(std::string_view text, Value *out, std::string *error);

/* Appends s as a quoted JSON string. Bytes that are not part of valid UTF-8 are written as
 * U+FFFD, one for each such byte; control characters as escapes. */
void write_string(std::string &out, std::string_view s);

/* Appends a number: integers exactly, other values with at most six decimals; non-finite
 * values as 0. */
void write_number(std::string &out, double value);

/* s with every byte that is not part of valid UTF-8 replaced by U+FFFD. */
std::string valid_utf8(std::string_view s);

} // namespace suite::json

#endif /* SUITE_JSON_H */
