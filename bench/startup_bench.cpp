// Start-up: panelhost (every page, the simulator, and a bench plug-in that quits once
// the loop runs) against a bare Qt program with as many tabs, in wall time and peak
// memory; then panelhost's CPU time over 10 s with the timed readings of the
// essentials page, then of the finetune page, at 0.1 s on screen.
//
// usage: startup_bench <tree with panelhost> <bare_tabs program> <pages> [runs]
#include "table_row.h"
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct run_result {
    double seconds = 0;
    long max_rss_kib = 0;
    std::string output;
};

run_result run(const std::string &directory, const std::vector<std::string> &command) {
    int out[2];
    if (pipe(out) != 0)
        std::exit(2);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("QT_QPA_PLATFORMTHEME");
        std::vector<char *> argv;
        for (const auto &arg : command)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    run_result result;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.max_rss_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", command[0].c_str(), status);
        std::exit(1);
    }
    return result;
}

std::string fixed(double v, const char *unit, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, v, unit);
    return text;
}

void set_mode(const std::string &tree, const char *mode) {
    FILE *f = std::fopen((tree + "/plugins/bench_quit/bench_quit.ini").c_str(), "w");
    if (!f)
        std::exit(2);
    std::fprintf(f, "[Bench]\nMode = %s\n", mode);
    std::fclose(f);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench <tree> <bare_tabs> <pages> [runs]\n");
        return 2;
    }
    const std::string tree = argv[1], bare = argv[2], pages = argv[3];
    const int runs = argc > 4 ? std::atoi(argv[4]) : 10;

    set_mode(tree, "startup");
    std::vector<double> host_time, bare_time, host_rss, bare_rss;
    run(tree, {tree + "/panelhost"}); // warm the file cache
    run(tree, {bare, pages});
    for (int i = 0; i < runs; ++i) {
        run_result h = run(tree, {tree + "/panelhost"});
        run_result b = run(tree, {bare, pages});
        host_time.push_back(h.seconds * 1000);
        bare_time.push_back(b.seconds * 1000);
        host_rss.push_back(h.max_rss_kib / 1024.0);
        bare_rss.push_back(b.max_rss_kib / 1024.0);
    }
    const double ht = median(host_time), bt = median(bare_time), hm = median(host_rss), bm = median(bare_rss);
    table_row("Start-up to the window with every page, then quit: wall time (median of " +
                  std::to_string(runs) + ")",
              fixed(ht, "ms"), fixed(bt, "ms"), ht / bt, 1.2);
    table_row("Start-up: peak memory", fixed(hm, "MiB"), fixed(bm, "MiB"), hm / bm, 1.3);

    // Timed readings at 10 Hz with their page on screen, each page for 10 s.
    bool measured = true;
    for (const char *page : {"essentials", "finetune"}) {
        set_mode(tree, page);
        run_result idle = run(tree, {tree + "/panelhost"});
        double cpu = -1;
        if (auto at = idle.output.find("idle_cpu_seconds="); at != std::string::npos)
            cpu = std::atof(idle.output.c_str() + at + 17);
        measured = measured && cpu >= 0;
        const double percent = cpu / 10.0 * 100.0;
        table_row(std::string("Readings of the ") + page +
                      " page at 0.1 s, on screen for 10 s: CPU of one core",
                  fixed(percent, "%", 2), "10 s of one core", percent / 100.0, 0.02);
    }
    set_mode(tree, "startup");
    return measured ? 0 : 1;
}
