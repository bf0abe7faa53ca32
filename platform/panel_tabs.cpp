// The tab control of the panel model: pages added to it and the page shown.
#include "panel_model_state.h"
#include "panelui.h"

namespace panelui {

bool operator_select_tab(int p, int id, int index) {
    if (hold_input([=] { operator_select_tab(p, id, index); }))
        return true;
    control *c = control_at(p, id);
    // The index is zero-based into the pages in the order they were added; a tab control without
    // pages refuses any index.
    if (!c || c->kind != control_kind::tab || index < 0 || index >= static_cast<int>(c->pages.size()))
        return false;
    int shown = c->pages[static_cast<std::size_t>(index)];
    int hidden = c->active_page;
    if (shown == hidden)
        return true;
    // Set before show_status and the callbacks: show_status finds the page on screen through
    // active_page, so a message either callback sets for the new page shows at once.
    c->active_page = shown;
    notify(p, id, change::active_page);
    show_status(p);
    // With pages {4, 7} and 4 on screen, index 1 calls panel 4 first, then panel 7, both with
    // data1 = 7 and data2 = 4.
    if (hidden > 0)
        call_panel(hidden, EVENT_TAB_CHANGED, shown, hidden);
    call_panel(shown, EVENT_TAB_CHANGED, shown, hidden);
    return true;
}

} // namespace panelui

using namespace panelui;

int tab_convert_from_canvas(int p, int canvas) {
    control *c = control_at(p, canvas);
    if (!c)
        return lookup_error(p);
    if (c->kind != control_kind::canvas)
        return UIE_BAD_CONTROL;
    // The control keeps its id; converting it again gives UIE_BAD_CONTROL, as it is no longer a
    // canvas.
    c->kind = control_kind::tab;
    notify(p, canvas, change::pages);
    return canvas;
}

int tab_add_panels(int p, int tab_control, int, std::initializer_list<int> pages) {
    control *c = control_at(p, tab_control);
    if (!c)
        return lookup_error(p);
    if (c->kind != control_kind::tab)
        return UIE_BAD_CONTROL;
    for (int page : pages) {
        if (page <= 0)
            break;
        panel *pn = panel_at(page);
        if (!pn || pn->parent != p)
            return UIE_BAD_PANEL;
        // Looked up again for each page, since the callback run for an earlier one may have
        // changed the panel's controls.
        c = control_at(p, tab_control);
        c->pages.push_back(page);
        notify(p, tab_control, change::pages);
        if (c->active_page == 0) {
            c->active_page = page;
            notify(p, tab_control, change::active_page);
            show_status(p);
            call_panel(page, EVENT_TAB_CHANGED, page, 0);
        }
    }
    return 0;
}
