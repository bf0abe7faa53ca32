// panelhost: the command line, the Qt view over the panel model, then the host's
// start-up.
#include "command_line.h"
#include "core_data.h"
#include "panelui.h"
#include "qt_view.h"
#include "user_dirs.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM (Ctrl+C, a desktop logout) close the panel as its window's close
// button does, but never wait on a question: the pages shut down and the state is
// saved. The handler only writes to a pipe; the loop reads it. A second signal ends
// the program at once.
bool catch_stop_signals() {
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

void close_on_signal() {
    char bytes[16];
    while (::read(stop_pipe[0], bytes, sizeof bytes) > 0) {
    }
    host_stop();
}

} // namespace

int main(int argc, char **argv) {
    const command_line options = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.what) {
    case command_line::help: std::fputs(usage_text().c_str(), stdout); return 0;
    case command_line::version: std::printf("panelhost %s\n", PANEL_VERSION); return 0;
    case command_line::bad: std::fprintf(stderr, "panelhost: %s\n", options.error.c_str()); return 2;
    case command_line::run: break;
    }
    std::snprintf(core_data.instrument, sizeof core_data.instrument, "%s", options.instrument.c_str());
    if (options.instrument == "scpi_link")
        setenv(INSTRUMENT_ADDRESS_VARIABLE, options.address.c_str(), 1);
    else
        unsetenv(INSTRUMENT_ADDRESS_VARIABLE); // an address is only ever chosen here

    // The command line is ours: Qt sees only the program's name.
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    // Qt takes the process locale from the desktop; numbers in files and texts are
    // read and written locale-independently, and this keeps any C library call that
    // still looks at the locale on the decimal point as well.
    std::setlocale(LC_NUMERIC, "C");
    qt_view view;
    std::unique_ptr<QSocketNotifier> stop;
    if (catch_stop_signals()) {
        stop = std::make_unique<QSocketNotifier>(stop_pipe[0], QSocketNotifier::Read);
        QObject::connect(stop.get(), &QSocketNotifier::activated, close_on_signal);
    } else {
        std::fprintf(stderr, "panelhost: %s: SIGINT and SIGTERM end the program without saving\n",
                     std::strerror(errno));
    }
    // The window's size, position and last tab, per user, under the user's state
    // directory (never beside the program).
    view.remember_window_state(QString::fromStdString(user_state_dir() + "/window.ini"));
    return host_main();
}
