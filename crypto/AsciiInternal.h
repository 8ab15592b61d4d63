#pragma once

// Internal to crypto/: the character classes that the readers of pasted texts
// (hexadecimal ciphers, key texts) share.

// The ASCII whitespace of C's isspace in the "C" locale: space, tab, line feed,
// vertical tab, form feed and carriage return. Nothing else, whatever the
// locale, and no Unicode space.
constexpr bool isAsciiWhitespace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}
