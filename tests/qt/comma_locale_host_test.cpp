// panelhost on a comma-decimal desktop: the real host core, the staged pages, the
// simulated instrument and the Qt view, with the process and Qt locales German as a
// desktop would set them. Every page loads, and a voltage typed with the decimal point
// reaches the instrument and comes back as a reading with the decimal point.
#include "comma_locale.h"
#include "core_data.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "staged_host.h"
#include "temp_dir.h"

#include "../../plugins/cadence/cadence.h"
#include "../../plugins/essentials/essentials.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <string>

namespace {

class comma_desktop : public ::testing::Test {
protected:
    void SetUp() override { prepare_staged_host(dir); }
    void TearDown() override {
        panelui::set_presenter(nullptr);
        QLocale::setDefault(QLocale::c());
    }
    temp_dir dir;
};

// The operator's steps on the real widgets; false when a widget is missing.
bool type_into(QWidget *widget, const char *text) {
    auto *box = qobject_cast<QDoubleSpinBox *>(widget);
    if (!box)
        return false;
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Enter);
    return true;
}

bool click(QWidget *widget) {
    auto *button = qobject_cast<QPushButton *>(widget);
    if (button)
        button->click();
    return button != nullptr;
}

QString text_of(QWidget *widget) {
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->text();
    if (auto *box = qobject_cast<QDoubleSpinBox *>(widget))
        return box->text();
    return "(no widget)";
}

TEST_F(comma_desktop, every_page_loads_and_a_voltage_round_trips_with_the_decimal_point) {
    comma_locale german;
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 is missing: run scripts/setup";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // as Qt takes it from the desktop

    qt_view view;
    panelui::set_presenter(nullptr); // popups are recorded, not shown modally
    int tabs_seen = -1;
    QString volt_text, curr_text, setpoint_text;
    double instrument_setpoint = -1;
    int step_editor_dimmed = -1;
    bool operated = false;
    QTimer::singleShot(0, [&] {
        auto *tabs = qobject_cast<QTabWidget *>(view.control_widget(core_data.panel, TAB_CANVAS));
        tabs_seen = tabs ? tabs->count() : -1;
        const int page = page_of("essentials");
        operated = type_into(view.control_widget(page, CURR_SETPOINT), "2.5") &&
                   type_into(view.control_widget(page, VOLT_SETPOINT), "12.5") &&
                   click(view.control_widget(page, OUTPUT_SWITCH)) &&
                   click(view.control_widget(page, MEASURE_BUTTON));
        volt_text = text_of(view.control_widget(page, VOLT_TEXT));
        curr_text = text_of(view.control_widget(page, CURR_TEXT));
        setpoint_text = text_of(view.control_widget(page, VOLT_SETPOINT));
        send_event(GET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &instrument_setpoint);
        get_ctrl_attribute(page_of("cadence"), STEP_VOLT, ATTR_DIMMED, &step_editor_dimmed);
        view.panel_widget(core_data.panel)->close();
    });
    ASSERT_EQ(host_main(), 0);

    for (const auto &popup : panelui::recorded_popups())
        ADD_FAILURE() << popup.title << ": " << popup.text;
    int pages = 0;
    for (int i = 0; i < core_data.plugin_count; ++i) {
        if (std::string(core_data.plugins[i].name) == "simulator")
            continue; // the instrument has no page
        EXPECT_GT(core_data.plugins[i].panel, 0) << core_data.plugins[i].name;
        ++pages;
    }
    EXPECT_GE(pages, 2);
    EXPECT_EQ(tabs_seen, pages);
    EXPECT_TRUE(operated);
    EXPECT_EQ(setpoint_text, "12.50");
    EXPECT_EQ(instrument_setpoint, 12.5);
    EXPECT_EQ(volt_text, "12.50");
    EXPECT_EQ(curr_text, "1.250");    // 10 ohms
    EXPECT_EQ(step_editor_dimmed, 0); // firmware 3.102 read as 3.102, not 3
}

} // namespace
