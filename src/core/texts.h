#pragma once
// The system's own screen texts, in Shift-JIS. Each is written as bytes with its text
// beside it; a test converts every one back and compares it with that text.

// "[JD version 0.10 (試作版) by Mipol]"
inline constexpr char TEXT_TITLE[] =
    "[JD version " JD_VERSION " (\x8E\x8E\x8D\xEC\x94\xC5) by Mipol]";
// "L:装置"
inline constexpr char LABEL_DRIVE[] = "L:\x91\x95\x92u";
// "C:複写"
inline constexpr char LABEL_COPY[] = "C:\x95\xA1\x8E\xCA";
// "D:削除"
inline constexpr char LABEL_DELETE[] = "D:\x8D\xED\x8F\x9C";
// "R:改名"
inline constexpr char LABEL_RENAME[] = "R:\x89\xFC\x96\xBC";
// "K:作成"
inline constexpr char LABEL_MKDIR[] = "K:\x8D\xEC\x90\xAC";
// "      "
inline constexpr char LABEL_BLANK[] = "      ";
// "H:ｼｪﾙ "
inline constexpr char LABEL_SHELL[] = "H:\xBC\xAA\xD9 ";
// "Q:終了"
inline constexpr char LABEL_QUIT[] = "Q:\x8FI\x97\xB9";
// "作成するディレクトリ名を入力して下さい"
inline constexpr char MSG_MKDIR[] = "\x8D\xEC\x90\xAC\x82\xB7\x82\xE9\x83"
                                    "f\x83"
                                    "B\x83\x8C\x83N\x83g\x83\x8A\x96\xBC\x82\xF0\x93\xFC\x97\xCD"
                                    "\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "変更するドライブ・パス名を入力して下さい"
inline constexpr char MSG_CHDIR[] =
    "\x95\xCF\x8DX\x82\xB7\x82\xE9\x83h\x83\x89\x83"
    "C\x83u\x81"
    "E\x83p\x83X\x96\xBC\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "新しいファイル名を入力して下さい"
inline constexpr char MSG_RENAME[] =
    "\x90V\x82\xB5\x82\xA2\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "複写先ドライブ・パス名を入力して下さい"
inline constexpr char MSG_COPY_DEST[] =
    "\x95\xA1\x8E\xCA\x90\xE6\x83h\x83\x89\x83"
    "C\x83u\x81"
    "E\x83p\x83X\x96\xBC\x82\xF0\x93\xFC\x97\xCD\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
// "ESC : 中止"
inline constexpr char TEXT_ESC_CANCEL[] = "ESC : \x92\x86\x8E~";
// "[%-13s]を削除します"
inline constexpr char FMT_DELETE_ONE[] = "[%-13s]\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7";
// "マークファイルを削除します"
inline constexpr char MSG_DELETE_MARKED[] =
    "\x83}\x81[\x83N\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7";
// "よろしいですか?(Yes/No)"
inline constexpr char MSG_DELETE_CONFIRM[] =
    "\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7\x82\xA9?(Yes/No)";
// "[%-13s]を削除中    "
inline constexpr char FMT_DELETING[] = "[%-13s]\x82\xF0\x8D\xED\x8F\x9C\x92\x86    ";
// "同名のファイルが存在します"
inline constexpr char MSG_SAME_NAME[] = "\x93\xAF\x96\xBC\x82\xCC\x83t\x83@\x83"
                                        "C\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7";
// "U:新しいとき複写する"
inline constexpr char OPT_UPDATE[] =
    "U:\x90V\x82\xB5\x82\xA2\x82\xC6\x82\xAB\x95\xA1\x8E\xCA\x82\xB7\x82\xE9";
// "O:上書きで複写する  "
inline constexpr char OPT_OVERWRITE[] =
    "O:\x8F\xE3\x8F\x91\x82\xAB\x82\xC5\x95\xA1\x8E\xCA\x82\xB7\x82\xE9  ";
// "N:複写しない        "
inline constexpr char OPT_SKIP[] = "N:\x95\xA1\x8E\xCA\x82\xB5\x82\xC8\x82\xA2        ";
// "書き込み禁止のドライブです"
inline constexpr char MSG_READ_ONLY_DRIVE[] =
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8B\xD6\x8E~\x82\xCC\x83h\x83\x89\x83"
    "C\x83u\x82\xC5\x82\xB7";
// "変更できません: %s (読み込みできません)"
inline constexpr char FMT_CANNOT_READ_DIR[] =
    "\x95\xCF\x8DX\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %s "
    "(\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1)";
// "複写中 %s/%s 個 %s"
inline constexpr char FMT_COPY_PROGRESS[] = "\x95\xA1\x8E\xCA\x92\x86 %s/%s \x8C\xC2 %s";
// "削除中 %s/%s 個"
inline constexpr char FMT_DELETE_PROGRESS[] = "\x8D\xED\x8F\x9C\x92\x86 %s/%s \x8C\xC2";
// "[%-13s]とその中の %s 個%s (%s)を削除します"
inline constexpr char FMT_DELETE_TREE[] =
    "[%-13s]\x82\xC6\x82\xBB\x82\xCC\x92\x86\x82\xCC %s \x8C\xC2%s "
    "(%s)\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7";
// "マークした %s 個とその中の %s 個%s (%s)を削除します"
inline constexpr char FMT_DELETE_MARKED_TREE[] =
    "\x83}\x81[\x83N\x82\xB5\x82\xBD %s \x8C\xC2\x82\xC6\x82\xBB\x82\xCC\x92\x86\x82\xCC %s "
    "\x8C\xC2%s (%s)\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB7";
// "以上"
inline constexpr char TEXT_AT_LEAST[] = "\x88\xC8\x8F\xE3";
