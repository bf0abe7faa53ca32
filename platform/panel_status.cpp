// Status messages of the panel model: each panel keeps its own last message, and a
// window's status line shows the one of the page on screen.
#include "panel_model_state.h"
#include "panelui.h"

namespace panelui {

namespace {

void write_status_line(panel &window, const std::string &text) {
    control *line = control_at(window.handle, window.status_line);
    if (!line || line->type != data_type::text || line->text == text)
        return;
    line->text = text;
    line->fit_text();
    notify(window.handle, line->id, change::value);
}

// The page of `window`'s tab control that is on screen (nullptr: none).
const panel *page_on_screen(const panel &window) {
    for (const auto &[id, c] : window.controls)
        if (c.kind == control_kind::tab && c.active_page > 0)
            return panel_at(c.active_page);
    return nullptr;
}

} // namespace

void show_status(int window_handle) {
    panel *window = panel_at(window_handle);
    if (!window || window->status_line <= 0)
        return;
    const panel *page = page_on_screen(*window);
    write_status_line(*window, page && !page->status.empty() ? page->status : window->status);
}

} // namespace panelui

using namespace panelui;

int set_status_message(int p, const char *text) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    if (!text)
        return UIE_BAD_VALUE;
    pn->status = text;
    if (pn->status_line > 0) {
        write_status_line(*pn, pn->status); // the window's newest message shows at once
        state.window_spoke = state.busy > 0;
        return 0;
    }
    panel *window = panel_at(pn->parent);
    if (window && state.window_spoke)
        pn->status = window->status; // the window's report on this action is the page's last word
    if (window && page_on_screen(*window) == pn)
        write_status_line(*window, pn->status);
    return 0;
}

int get_status_message(int p, char *buffer, std::size_t size) {
    panel *pn = panel_at(p);
    if (!pn)
        return UIE_BAD_PANEL;
    copy_text(pn->status, buffer, size);
    return 0;
}
