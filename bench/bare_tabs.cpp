// The baseline of the start-up figure: a bare Qt program with a window of the same
// size holding a QTabWidget with as many empty tabs as panelhost has pages, and a
// status line; it quits once the loop runs, as panelhost's bench plug-in does.
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 2;
    QWidget window;
    window.setFixedSize(900, 640);
    auto *tabs = new QTabWidget(&window);
    tabs->setGeometry(8, 8, 884, 596);
    for (int i = 0; i < pages; ++i)
        tabs->addTab(new QWidget, QString("Page %1").arg(i + 1));
    auto *status = new QLineEdit("Status: ready", &window);
    status->setGeometry(8, 610, 884, 24);
    window.show();
    QTimer::singleShot(20, &app, &QApplication::quit);
    return app.exec();
}
