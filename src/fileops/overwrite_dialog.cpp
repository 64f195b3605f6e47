// The overwrite dialog: the window that asks whether a file of the same name at the
// destination is replaced, replaced when older, or kept, for the rest of the copy command.
#include "fileops/overwrite_dialog.h"

#include "console/colors.h"
#include "console/frame.h"
#include "console/keys.h"
#include "console/screen.h"
#include "core/texts.h"

#include <cstdio>

namespace {
uint32_t dialogs_drawn = 0;
constexpr int OPTION_COUNT = 3;

// The options from top to bottom, and the policy each gives when accepted.
constexpr const char* OPTION_TEXT[OPTION_COUNT] = {OPT_UPDATE, OPT_OVERWRITE, OPT_SKIP};
constexpr CopyPolicy OPTION_POLICY[OPTION_COUNT] = {COPY_WHEN_NEWER, COPY_OVERWRITE, COPY_KEEP};

// What a key does: move the selection by `arg` (stopping at the first and last option), pick
// option `arg`, accept the selection, or cancel the dialog.
enum class Act { move, pick, accept, cancel };

struct DialogKey {
    KeyCode key;
    Act act;
    int8_t arg;
};

constexpr DialogKey DIALOG_KEYS[] = {
    {KEY_DOWN, Act::move, 1},    {KEY_ESC_DOWN, Act::move, 1}, {KEY_X_DOWN, Act::move, 1},
    {KEY_UP, Act::move, -1},     {KEY_ESC_UP, Act::move, -1},  {KEY_X_UP, Act::move, -1},
    {'U', Act::pick, 0},         {'u', Act::pick, 0},          {'O', Act::pick, 1},
    {'o', Act::pick, 1},         {'N', Act::pick, 2},          {'n', Act::pick, 2},
    {KEY_ENTER, Act::accept, 0}, {KEY_ESC, Act::cancel, 0},    {'Q', Act::cancel, 0},
    {'q', Act::cancel, 0},
};

void draw_window(const char* name) {
    char line[32];
    for (int16_t y = 8; y <= 17; ++y)
        put_text(25, y, "                              ", COLOR_TEXT);
    draw_box(25, 7, 55, 18, 1);
    put_text(27, 8, MSG_SAME_NAME, COLOR_TEXT);
    std::snprintf(line, sizeof line, "[%-13.12s]", name);
    put_text(35, 10, line, COLOR_TEXT);
    put_text(35, 16, TEXT_ESC_CANCEL, COLOR_TEXT);
}

void draw_options(int selected) {
    for (int i = 0; i < OPTION_COUNT; ++i)
        put_text(29, static_cast<int16_t>(12 + i), OPTION_TEXT[i],
                 i == selected ? COLOR_BAR : COLOR_TEXT);
}

// The entry of `key`, or nullptr for a key the dialog ignores.
const DialogKey* find_key(KeyCode key) {
    for (const DialogKey& k : DIALOG_KEYS)
        if (k.key == key)
            return &k;
    return nullptr;
}

int clamp_option(int option) {
    return option < 0 ? 0 : option >= OPTION_COUNT ? OPTION_COUNT - 1 : option;
}
} // namespace

uint32_t overwrite_dialogs_drawn() {
    return dialogs_drawn;
}

int16_t ask_overwrite(const char* name, CopyPolicy& choice) {
    ++dialogs_drawn;
    draw_window(name);
    // Keys typed before the window showed (a paste, keys typed ahead) never answer it.
    drop_typed_ahead();
    int selected = 0;
    for (;;) {
        draw_options(selected);
        const DialogKey* k = find_key(read_key());
        if (!k)
            continue;
        switch (k->act) {
        case Act::move:
            selected = clamp_option(selected + k->arg);
            break;
        case Act::pick:
            selected = k->arg;
            break;
        case Act::accept:
            choice = OPTION_POLICY[selected];
            return 0;
        case Act::cancel:
            return 1;
        }
    }
}
