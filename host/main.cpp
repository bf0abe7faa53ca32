// panelhost: the Qt view over the panel model, then the host's start-up.
#include "core_data.h"
#include "qt_view.h"

#include <QApplication>
#include <QStandardPaths>

#include <clocale>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    // Qt takes the process locale from the desktop; numbers in files and texts are
    // read and written locale-independently, and this keeps any C library call that
    // still looks at the locale on the decimal point as well.
    std::setlocale(LC_NUMERIC, "C");
    qt_view view;
    // The window's size, position and last tab, per user, under the user's
    // configuration directory (never beside the program).
    view.remember_window_state(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
                               "/window.ini");
    return host_main();
}
