// panelhost: the Qt view over the panel model, then the host's start-up.
#include "core_data.h"
#include "qt_view.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    qt_view view;
    return host_main();
}
