#pragma once
// The checks that every text of a table of screen texts (core/texts.def and the others)
// passes, run over the table itself: a test includes the table with TEXT defined as
// TABLE_TEXT, inside an array of TableText.
#include <string>

// One text of a table: its name, the bytes the build wrote for it, its words as the table holds
// them (UTF-8), and the cells of the field it is drawn in.
struct TableText {
    const char* name;
    const char* sjis;
    const char* words;
    int cells;
};

#define TABLE_TEXT(name, cells, words) TableText{#name, name, words, cells},

// The cells that `sjis` takes on the screen: one a byte, each conversion of a format (%s, %d,
// %c, with flags and a width) at its written width or one cell; -1 when it holds another.
int text_cells(const char* sjis);

// The conversions of a format, their letters in order ("ss" for "%s (%s)"), ending in '?' at
// one that is none of those.
std::string conversions(const char* sjis);

// What is wrong with the text, in words that name it; empty when nothing is. A text is right
// when its bytes are Shift-JIS by the program's own rules (platform/sjis.h: every byte that
// begins a pair begins one on the screen too, its second byte is a second byte and the pair a
// JIS code; a byte alone is printable ASCII or half-width katakana), the program's code page
// reads them as the words and writes the words as those bytes again, only a format (FMT_)
// holds a conversion, and the text fits its field.
std::string text_fault(const TableText& t);
