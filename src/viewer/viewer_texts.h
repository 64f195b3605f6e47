#pragma once
// The viewer's own screen texts, in Shift-JIS. Each is written as bytes with its text beside
// it; a test converts every one back and compares it with that text.

// "[EOF]"
inline constexpr char TEXT_EOF_MARK[] = "[EOF]";
// "…", put before the end of a path that is too long for the top row
inline constexpr char TEXT_ELLIPSIS[] = "\x81"
                                        "c";
// "検索する文字列を入力して下さい"
inline constexpr char MSG_SEARCH[] = "\x8C\x9F\x8D\xF5\x82\xB7\x82\xE9\x95\xB6\x8E\x9A\x97\xF1\x82"
                                     "\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "後方検索する文字列を入力して下さい"
inline constexpr char MSG_SEARCH_BACK[] =
    "\x8C\xE3\x95\xFB\x8C\x9F\x8D\xF5\x82\xB7\x82\xE9\x95\xB6\x8E\x9A\x97\xF1\x82\xF0\x93\xFC"
    "\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "文字列が見つかりません"
inline constexpr char MSG_NOT_FOUND[] =
    "\x95\xB6\x8E\x9A\x97\xF1\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "読み込みが進みません"
inline constexpr char MSG_READ_STALLED[] =
    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xAA\x90i\x82\xDD\x82\xDC\x82\xB9\x82\xF1";
