#pragma once
// The message row: one line on row 24 that says why a command failed or was refused. A
// command posts it; the command loop shows it in the error color once the list is drawn again,
// and the next key takes it away (and then acts as usual).

// Formats the message (Shift-JIS, printf conventions) and keeps it, cut to 78 bytes on whole
// characters, until it has been shown and the next key has come. A later post replaces it.
void post_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The command loop, before it waits for a key: shows a posted message on row 24.
void show_message();

// The command loop, once the key has come: row 24 is blank again when a message was shown.
void clear_message();

// The posted message, "" when there is none (for tests).
const char* posted_message();
