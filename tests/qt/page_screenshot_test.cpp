// One picture of each page with the real view (offscreen), after an operator has
// worked it against the simulated instrument. The pictures are kept as artifacts.
#include "core_data.h"
#include "core_events.h"
#include "device_events.h"
#include "panelui.h"
#include "panelui_model.h"
#include "qt_view.h"
#include "staged_host.h"
#include "temp_dir.h"

#include "../../plugins/cadence/cadence.h"
#include "../../plugins/essentials/essentials.h"
#include "../../plugins/logger/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// More than a handful of colours: something was drawn.
int colour_count(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

class page_screenshot : public ::testing::Test {
protected:
    void SetUp() override { prepare_staged_host(dir); }
    // Runs panelhost's core with the view; `work` runs in the loop, then the window is
    // grabbed into artifacts/<name>.png and closed.
    QImage shoot(const QString &name, int page_index, std::function<void()> work) {
        qt_view view;
        QImage picture;
        QTimer::singleShot(0, [&] {
            auto *tabs = qobject_cast<QTabWidget *>(view.control_widget(core_data.panel, TAB_CANVAS));
            if (tabs)
                tabs->setCurrentIndex(page_index);
            work();
            QCoreApplication::processEvents(); // let queued repaints and replots happen
            QWidget *window = view.panel_widget(core_data.panel);
            picture = window->grab().toImage();
            QDir().mkpath(QString(ARTIFACT_DIR));
            picture.save(QString(ARTIFACT_DIR) + "/" + name + ".png");
            window->close();
        });
        host_main();
        return picture;
    }
    temp_dir dir;
};

TEST_F(page_screenshot, essentials_with_the_output_on) {
    QImage picture = shoot("essentials", 0, [] {
        const int page = page_of("essentials");
        panelui::operator_set_value(page, CURR_SETPOINT, 1.5);
        panelui::operator_set_value(page, VOLT_SETPOINT, 12.0);
        panelui::operator_set_value(page, OUTPUT_SWITCH, 1);
        panelui::operator_press(page, MEASURE_BUTTON);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
}

TEST_F(page_screenshot, cadence_with_a_drawn_sequence) {
    QImage picture = shoot("cadence", 1, [] {
        const int page = page_of("cadence");
        struct step {
            double volt, curr, time;
            int mode;
        };
        const step steps[] = {{2, 0.5, 1, 3}, {8, 1.0, 2, 4}, {8, 1.0, 1, 3}, {12, 1.5, 3, 4},
                              {5, 2.0, 1, 5}, {5, 2.0, 0, 2}, {3, 0.5, 2, 3}};
        panelui::operator_set_value(page, FIRST_REGISTER, 11);
        panelui::operator_set_value(page, LAST_REGISTER, 17);
        for (int i = 0; i < 7; ++i) {
            panelui::operator_set_value(page, STEP_REGISTER, 11 + i);
            panelui::operator_set_value(page, STEP_VOLT, steps[i].volt);
            panelui::operator_set_value(page, STEP_CURR, steps[i].curr);
            panelui::operator_set_value(page, STEP_TIME, steps[i].time);
            panelui::operator_set_value(page, LATER_MODE_SELECTOR, steps[i].mode);
        }
        panelui::operator_set_value(page, SEQUENCE_SWITCH, 1);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
}

TEST_F(page_screenshot, logger_watching_a_ramp) {
    dir.write("plugins/plugins.ini", "[logger]\nDirectory = e2e_logger\nModule = logger.so\n"
                                     "[simulator]\nDirectory = e2e_simulator\nModule = simulator.so\n");
    const std::string log = dir.path() + "/trend.csv";
    QImage picture = shoot("logger", 0, [&] {
        const int page = page_of("logger");
        double volt = 0, curr = 1.5;
        send_event(SET_VOLT_SETPOINT, CORE_ID, BROADCAST_ID, &volt);
        send_event(SET_CURR_SETPOINT, CORE_ID, BROADCAST_ID, &curr);
        // Up to 12 V over 20 s, then down to 4 V over 15 s, on the sequence.
        step_record up{11, 0, 12.0, 1.5, 20.0, 4, 0}, down{12, 0, 4.0, 1.5, 15.0, 4, 0};
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &up);
        send_event(SET_SEQ_STEP, CORE_ID, BROADCAST_ID, &down);
        register_range range{11, 12};
        send_event(SET_SEQ_RANGE, CORE_ID, BROADCAST_ID, &range);
        int32_t on = 1, run_command = 1;
        send_event(SET_SEQ_SWITCH, CORE_ID, BROADCAST_ID, &on);
        send_event(SEQ_COMMAND, CORE_ID, BROADCAST_ID, &run_command);
        panelui::operator_set_value(page, SAMPLE_INTERVAL, 0.25);
        panelui::set_presenter(nullptr); // the save dialog answered from the queue, not shown
        panelui::queue_file_answer(log);
        panelui::operator_press(page, START_BUTTON);
        panelui::advance_time(32.0);
    });
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colour_count(picture), 50);
}

} // namespace
