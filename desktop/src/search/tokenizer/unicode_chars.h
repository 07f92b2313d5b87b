#pragma once
// Code-point helpers: UTF-8 stepping and the character classes the tokenizer pipeline tests.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/unicode_text.h"
#include "common/utf8.h"

namespace qz::search {

// Decodes the code point at `pos` and stores its byte length in `len` (U+FFFD for an ill-formed
// sequence, whose length is that of the bytes skipped).
char32_t decode_utf8_at(std::string_view text, std::size_t pos, std::size_t& len);
std::string utf8_of(char32_t c);
std::size_t count_chars(std::string_view text);

// Classes with the meaning of the current Unicode tables (white space, alphabetic and numeric:
// common/unicode_text.h).
bool is_decimal_digit(char32_t c); // Nd
bool is_mark(char32_t c);          // Mn, Mc, Me
bool is_word_char(char32_t c);     // the regex class \w

// Classes as of Unicode 8.0: characters assigned later count as unassigned, which is
// what the reference tokenizer's category tables give.
bool is_other_v8(char32_t c);        // Cc, Cf, Co, Cs
bool is_punctuation_v8(char32_t c);  // Pc, Pd, Pe, Pf, Pi, Po, Ps
bool is_nonspacing_mark_v8(char32_t c);

// Simple lower-case mapping, with the one unconditional multi-character mapping (U+0130).
void append_lowercase(std::string& out, char32_t c);

}  // namespace qz::search
