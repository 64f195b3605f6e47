#pragma once
// Texts for the viewer tests: texts in memory as the viewer reads them, the rows it cuts from
// them, conversions through iconv, and keys fed to read_key.
#include "console/keys.h"
#include "viewer/text_rows.h"

#include <cstdint>
#include <string>
#include <vector>

// A text in memory viewed in `code`; the bytes live as long as it does.
class TestText {
public:
    explicit TestText(std::string bytes, TextCode code = CODE_SHIFT_JIS);
    TestText(const TestText&) = delete;
    TestText& operator=(const TestText&) = delete;
    ViewText t;

private:
    std::string bytes_;
};

// Every row of the text from its first on, as cut_row gives them: each row's bytes, the last
// with "[EOF]" after them as the screen shows it.
std::vector<std::string> all_rows(ViewText& t);

// The starts of every row, first to last.
std::vector<TextPos> row_starts(ViewText& t);

// `bytes` converted by iconv from `from` to `to`; the test fails when they do not convert.
std::string iconv_text(const std::string& bytes, const char* to, const char* from);

// A file of tests/data, whole.
std::string data_file(const std::string& rel);

// Rows numbered from 0 with `format` (one %d), `count` of them, joined.
std::string numbered_rows(const char* format, int count);

// Lets read_key deliver `keys` in order, however many; the last one must leave the viewer.
void script_keys(const std::vector<KeyCode>& keys);

// Row `y` of the screen as it stood each time the script gave a key (what the user saw
// before pressing it), from the last script_keys on.
void watch_row(int y);
const std::vector<std::string>& watched_rows();

// `key` repeated `n` times, appended to `keys`.
void add_keys(std::vector<KeyCode>& keys, KeyCode key, int n);

// The key codes that type the Shift-JIS `text` into the line editor, one a character.
void add_typing(std::vector<KeyCode>& keys, const std::string& text);
