// panelhost's start-up with the real Qt view (offscreen): pages become tabs of a
// QTabWidget, and closing the window ends the loop after CORE_SHUTDOWN.
#include "core_data.h"
#include "event_log.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "temp_dir.h"

#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds one plugins.ini entry: section("a", "good") gives "[a]", "Directory = good" and "Module =
// good.so", each ending in a newline so that entries can be joined with +.
std::string section(const std::string &name, const std::string &module) {
    return "[" + name + "]\nDirectory = " + module + "\nModule = " + module + ".so\n";
}

TEST(host_window, pages_are_tabs_and_closing_shuts_down) {
    reset_core_data();
    panelui::reset_model();
    // Entries left by an earlier test would satisfy the searches at the end, so the log must start
    // empty.
    event_log().clear();
    temp_dir dir;
    dir.write("plugins/plugins.ini", section("a", "good") + section("b", "no_page") + section("c", "good_b"));
    qt_view view;
    int tabs_seen = -1;
    QString first_tab;
    // Queued before host_main, which blocks: the timer fires once the loop runs, and without the
    // close at its end host_main would not return.
    QTimer::singleShot(0, [&] {
        auto *tabs = qobject_cast<QTabWidget *>(view.control_widget(core_data.panel, TAB_CANVAS));
        if (tabs) {
            tabs_seen = tabs->count();
            first_tab = tabs->tabText(0);
        }
        view.panel_widget(core_data.panel)->close();
    });
    EXPECT_EQ(host_main(), 0);
    // Three plug-ins are listed, but no_page adds no tab.
    EXPECT_EQ(tabs_seen, 2);
    EXPECT_EQ(first_tab, "Fixture page");
    const auto &log = event_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "good:event:2:-1"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "good_b:event:2:-1"), log.end());
}

TEST(host_window, an_empty_list_opens_the_window_with_its_status_line) {
    reset_core_data();
    panelui::reset_model();
    temp_dir dir;
    qt_view view;
    bool window_shown = false;
    int tabs_seen = -1;
    QTimer::singleShot(0, [&] {
        window_shown = view.panel_widget(core_data.panel)->isVisible();
        auto *tabs = qobject_cast<QTabWidget *>(view.control_widget(core_data.panel, TAB_CANVAS));
        // -1 tells a missing tab widget from one that has no tabs.
        tabs_seen = tabs ? tabs->count() : -1;
        view.panel_widget(core_data.panel)->close();
    });
    host_main();
    EXPECT_TRUE(window_shown);
    EXPECT_EQ(tabs_seen, 0);
    EXPECT_NE(view.control_widget(core_data.panel, STATUS_TEXT), nullptr);
}

} // namespace
