#pragma once
// The system's own words for what failed, in Shift-JIS: the message-row formats of the
// commands and the reasons of the DOS services' failures. Each is written as bytes with its
// text beside it; a test converts every one back and compares it with that text.

// "複写できません: %s (%s)"
inline constexpr char FMT_CANNOT_COPY[] =
    "\x95\xA1\x8E\xCA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "削除できません: %s (%s)"
inline constexpr char FMT_CANNOT_DELETE[] =
    "\x8D\xED\x8F\x9C\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "改名できません: %s (%s)"
inline constexpr char FMT_CANNOT_RENAME[] =
    "\x89\xFC\x96\xBC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "作成できません: %s (%s)"
inline constexpr char FMT_CANNOT_MAKE[] =
    "\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "変更できません: %s (%s)"
inline constexpr char FMT_CANNOT_CHANGE[] =
    "\x95\xCF\x8DX\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "表示できません: %s (%s)"
inline constexpr char FMT_CANNOT_VIEW[] =
    "\x95\\\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "開けません: %s (%s)"
inline constexpr char FMT_CANNOT_OPEN[] = "\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1: %s (%s)";
// "ドライブ %c: の準備ができていません"
inline constexpr char FMT_DRIVE_NOT_READY[] =
    "\x83h\x83\x89\x83"
    "C\x83u %c: "
    "\x82\xCC\x8F\x80\x94\xF5\x82\xAA\x82\xC5\x82\xAB\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// "%d 個複写, %d 個失敗: %s (%s)"
inline constexpr char FMT_COPY_COUNTS[] =
    "%d \x8C\xC2\x95\xA1\x8E\xCA, %d \x8C\xC2\x8E\xB8\x94s: %s (%s)";
// "%d 個削除, %d 個失敗: %s (%s)"
inline constexpr char FMT_DELETE_COUNTS[] =
    "%d \x8C\xC2\x8D\xED\x8F\x9C, %d \x8C\xC2\x8E\xB8\x94s: %s (%s)";

// "ファイルが見つかりません"
inline constexpr char REASON_FILE_NOT_FOUND[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "パスが見つかりません"
inline constexpr char REASON_PATH_NOT_FOUND[] =
    "\x83p\x83X\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "アクセスできません"
inline constexpr char REASON_ACCESS_DENIED[] =
    "\x83"
    "A\x83N\x83Z\x83X\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1";
// "メモリが足りません"
inline constexpr char REASON_NO_MEMORY[] =
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "現在のディレクトリです"
inline constexpr char REASON_CURRENT_DIR[] = "\x8C\xBB\x8D\xDD\x82\xCC\x83"
                                             "f\x83"
                                             "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x82\xB7";
// "別のドライブです"
inline constexpr char REASON_NOT_SAME_DEVICE[] = "\x95\xCA\x82\xCC\x83h\x83\x89\x83"
                                                 "C\x83u\x82\xC5\x82\xB7";
// "書き込み禁止です"
inline constexpr char REASON_WRITE_PROTECT[] =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8B\xD6\x8E~\x82\xC5\x82\xB7";
// "準備ができていません"
inline constexpr char REASON_NOT_READY[] =
    "\x8F\x80\x94\xF5\x82\xAA\x82\xC5\x82\xAB\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// "書き込みエラーです"
inline constexpr char REASON_WRITE_FAULT[] =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83G\x83\x89\x81[\x82\xC5\x82\xB7";
// "読み込みエラーです"
inline constexpr char REASON_READ_FAULT[] =
    "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x83G\x83\x89\x81[\x82\xC5\x82\xB7";
// "エラーが起きました"
inline constexpr char REASON_GENERAL[] =
    "\x83G\x83\x89\x81[\x82\xAA\x8BN\x82\xAB\x82\xDC\x82\xB5\x82\xBD";
// "使用中です"
inline constexpr char REASON_SHARING[] = "\x8Eg\x97p\x92\x86\x82\xC5\x82\xB7";
// "ディスクが一杯です"
inline constexpr char REASON_DISK_FULL[] = "\x83"
                                           "f\x83"
                                           "B\x83X\x83N\x82\xAA\x88\xEA\x94t\x82\xC5\x82\xB7";
// "同じ名前があります"
inline constexpr char REASON_FILE_EXISTS[] =
    "\x93\xAF\x82\xB6\x96\xBC\x91O\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";
// "読み出し専用"
inline constexpr char REASON_READ_ONLY[] = "\x93\xC7\x82\xDD\x8Fo\x82\xB5\x90\xEA\x97p";
// "ディレクトリが空ではありません"
inline constexpr char REASON_NOT_EMPTY[] = "\x83"
                                           "f\x83"
                                           "B\x83\x8C\x83N\x83g\x83\x8A\x82\xAA\x8B\xF3\x82\xC5\x82"
                                           "\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "通常のファイルではありません"
inline constexpr char REASON_NOT_REGULAR[] =
    "\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
// "ディレクトリです"
inline constexpr char REASON_IS_DIRECTORY[] = "\x83"
                                              "f\x83"
                                              "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x82\xB7";
// "名前に使えない文字があります"
inline constexpr char REASON_BAD_NAME[] = "\x96\xBC\x91O\x82\xC9\x8Eg\x82\xA6\x82\xC8\x82\xA2\x95"
                                          "\xB6\x8E\x9A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";
// "ドライブの外を指すリンクです"
inline constexpr char REASON_OUTSIDE[] =
    "\x83h\x83\x89\x83"
    "C\x83u\x82\xCC\x8AO\x82\xF0\x8Ew\x82\xB7\x83\x8A\x83\x93\x83N\x82\xC5\x82\xB7";
// "複写元と同じファイルです"
inline constexpr char REASON_SAME_FILE[] =
    "\x95\xA1\x8E\xCA\x8C\xB3\x82\xC6\x93\xAF\x82\xB6\x83t\x83@\x83"
    "C\x83\x8B\x82\xC5\x82\xB7";
// "ファイルが大きすぎます"
inline constexpr char REASON_TOO_LARGE[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC\x82\xB7";
// "パスが長すぎます"
inline constexpr char REASON_TOO_DEEP[] =
    "\x83p\x83X\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7";
// "CRC が合いません"
inline constexpr char REASON_CRC[] = "CRC \x82\xAA\x8D\x87\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// "壊れています"
inline constexpr char REASON_DAMAGED[] = "\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
// "暗号化されています"
inline constexpr char REASON_ENCRYPTED[] =
    "\x88\xC3\x8D\x86\x89\xBB\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7";
