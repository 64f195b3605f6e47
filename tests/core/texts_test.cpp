#include "core/texts.h"
#include "support/screen_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
TEST(Texts, EveryScreenTextIsTheShiftJisOfItsWords) {
    const std::pair<const char*, const char*> table[] = {
        {TEXT_TITLE, "[JD version 0.10 (試作版) by Mipol]"},
        {LABEL_DRIVE, "L:装置"},
        {LABEL_COPY, "C:複写"},
        {LABEL_DELETE, "D:削除"},
        {LABEL_RENAME, "R:改名"},
        {LABEL_MKDIR, "K:作成"},
        {LABEL_BLANK, "      "},
        {LABEL_SHELL, "H:ｼｪﾙ "},
        {LABEL_QUIT, "Q:終了"},
        {MSG_MKDIR, "作成するディレクトリ名を入力して下さい"},
        {MSG_CHDIR, "変更するドライブ・パス名を入力して下さい"},
        {MSG_RENAME, "新しいファイル名を入力して下さい"},
        {MSG_COPY_DEST, "複写先ドライブ・パス名を入力して下さい"},
        {TEXT_ESC_CANCEL, "ESC : 中止"},
        {FMT_DELETE_ONE, "[%-13s]を削除します"},
        {MSG_DELETE_MARKED, "マークファイルを削除します"},
        {MSG_DELETE_CONFIRM, "よろしいですか?(Yes/No)"},
        {FMT_DELETING, "[%-13s]を削除中    "},
        {MSG_SAME_NAME, "同名のファイルが存在します"},
        {OPT_UPDATE, "U:新しいとき複写する"},
        {OPT_OVERWRITE, "O:上書きで複写する  "},
        {OPT_SKIP, "N:複写しない        "},
        {MSG_READ_ONLY_DRIVE, "書き込み禁止のドライブです"},
        {FMT_CANNOT_READ_DIR, "変更できません: %s (読み込みできません)"},
        {FMT_COPY_PROGRESS, "複写中 %s/%s 個 %s"},
        {FMT_DELETE_PROGRESS, "削除中 %s/%s 個"},
        {FMT_DELETE_TREE, "[%-13s]とその中の %s 個%s (%s)を削除します"},
        {FMT_DELETE_MARKED_TREE, "マークした %s 個とその中の %s 個%s (%s)を削除します"},
        {TEXT_AT_LEAST, "以上"},
    };
    for (auto [bytes, words] : table)
        EXPECT_EQ(utf8(bytes), words);
    EXPECT_EQ(std::strlen(TEXT_TITLE), 35u);
    EXPECT_EQ(std::strlen(OPT_UPDATE), 20u);
    EXPECT_EQ(std::strlen(OPT_OVERWRITE), 20u);
    EXPECT_EQ(std::strlen(OPT_SKIP), 20u);
}
} // namespace
