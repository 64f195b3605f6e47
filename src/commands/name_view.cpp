// The real-name view (N): the list shows the entries by their DOS (8.3) names, as every DOS
// service knows them, or by their real names (host names, VFAT long names, the names an
// archive stores), ordered by the names it shows; the cursor stays on its entry.
#include "commands/name_view.h"

#include "commands/refresh.h"
#include "core/list_view.h"
#include "core/real_names.h"

void switch_name_view(LoopState& s) {
    set_real_names(!real_names_shown());
    int32_t at = order_entries(*s.table, real_names_shown(), cursor_position(s.cursor));
    cursor_to_entry(s, at);
    redraw_page(s);
}
