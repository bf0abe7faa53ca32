// The Qt 6 Widgets view of the panel model. Constructing it installs it as the
// model's observer, popup presenter and event loop; a QApplication must exist.
// Program writes update widgets under a QSignalBlocker; operator edits go through
// the model's operator functions, so the model alone decides what events follow.
// A panel's control widgets are built from the model when the panel is first shown
// or asked for: until then a write changes only the model, so loading pages that are
// not on screen costs no widgets.
#pragma once

#include "panelui_model.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <map>
#include <set>
#include <utility>

class QWidget;
class QLabel;
class QTimer;

class qt_view final : public QObject,
                      public panelui::observer,
                      public panelui::presenter,
                      public panelui::loop_driver {
public:
    qt_view();
    ~qt_view() override;

    // The widget that shows a panel or a control (nullptr when there is none); asking
    // builds the panel's controls if they are not built yet.
    QWidget *panel_widget(int panel);
    QWidget *control_widget(int panel, int control);
    // The QTimer that drives a timer control (nullptr for other controls).
    QTimer *timer(int panel, int control) const;

    // Keeps the main window's size, position and last tab in `settings_file` (INI): the
    // geometry is restored when the window first shows, the tab when the loop starts,
    // and both are written when the loop ends (or on save_window_state).
    void remember_window_state(const QString &settings_file);
    void save_window_state();
    void restore_last_tab();

    // observer
    void panel_loaded(int panel) override;
    void panel_changed(int panel) override;
    void control_changed(int panel, int control, panelui::change what) override;
    // presenter
    void message(const std::string &title, const std::string &text) override;
    bool select_file(const panelui::file_request &request, std::string &path) override;
    bool select_save_file(const panelui::file_request &request, std::string &path) override;
    bool confirm(const std::string &title, const std::string &text) override;
    bool confirm_with_check(const std::string &title, const std::string &text, const std::string &check_label,
                            bool &checked) override;
    // loop_driver
    void run() override;
    void quit() override;
    void draw_now() override;
    void keep_alive() override;

private:
    struct control_view {
        QPointer<QWidget> widget;
        QPointer<QLabel> caption;
        QTimer *timer = nullptr;
    };
    using key = std::pair<int, int>;

    QWidget *find_panel_widget(int panel) const;
    void build_controls(int panel);
    void build_control(int panel, const panelui::control &c, QWidget *parent);
    void sync_value(int panel, const panelui::control &c, control_view &v);
    void sync_attributes(int panel, const panelui::control &c, control_view &v);
    // Places a panel's controls for its present size (see the panel-file keys
    // MoveRight, MoveDown, GrowWidth, GrowHeight).
    void place_controls(int panel);
    QSize growth(int panel) const;
    int main_window() const;
    const panelui::control *main_tabs(int window) const;
    void restore_geometry(QWidget &window);
    void sync_graph(const panelui::control &c, control_view &v);
    void sync_appended(const panelui::control &c, control_view &v);
    void sync_axes(const panelui::control &c, control_view &v);
    void sync_pages(int panel, const panelui::control &c, control_view &v);
    void sync_timer(const panelui::control &c, control_view &v);

    std::map<int, QPointer<QWidget>> panels_;
    std::map<key, control_view> controls_;
    std::set<int> unbuilt_; // panels whose controls (but timers) have no widgets yet
    QString settings_file_; // where the main window's state is kept; empty: nowhere
    bool geometry_restored_ = false;
};
