// Placeholder for the terminal presenter until it lands.
#include "platform/term/term.h"

int term_open() {
    return -1;
}
void term_close() {}
void term_present() {}
void term_present_throttled() {}
void term_suspend() {}
void term_resume() {}
int term_input_fd() {
    return 0;
}
int term_signal_fd() {
    return -1;
}
void term_service() {}
