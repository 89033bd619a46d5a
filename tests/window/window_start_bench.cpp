// Time from process start to the mapped top window of each Windows program under Wine, seen from
// the X display: an X client of ours listens for MapNotify on the root window (no polling), so a
// run ends the moment the server maps the window with the program's caption. The programs run in
// turn, one round after another (interleaved), after a warm-up round; each line is the median of
// its rounds, and the ratios set setup.exe and setup-sim.exe against the floor: a bare window
// that imports what setup.exe imports.
//
//   window_start_bench --wine LOADER --bare EXE --floor EXE --setup EXE --setup-sim EXE [--rounds N]
//
// Wine's prefix, display and server come from the environment (tools/bench.sh sets them up).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const SetupCaption = "USB Devices Rate Setup";
const int SettleMs = 300;

struct Program {
    const char* name;
    const char* option;  // the command-line option naming its file
    std::vector<std::string> arguments;
    const char* caption;  // of the window that ends a run
    std::string file;
    std::vector<double> times;
};

double Now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The window's name, or "" when it has none.
std::string NameOf(Display* display, Window window)
{
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return std::string();
    std::string text = name;
    XFree(name);
    return text;
}

// Waits (blocking, up to `timeoutMs`) for the server to map a window captioned `caption`;
// 0 when none came.
Window WaitForMap(Display* display, const char* caption, double deadline)
{
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && NameOf(display, event.xmap.window) == caption) return event.xmap.window;
        }
        double left = deadline - Now();
        if (left <= 0) return 0;
        pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, int(left) + 1);
    }
}

// Waits up to `ms` for the child to end; false when it is still running.
bool WaitForExit(pid_t pid, int ms)
{
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        poll(&p, 1, ms);
        close(pidfd);
    }
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Asks the window to close as its close box would (WM_DELETE_WINDOW); the program ends with it.
void CloseWindow(Display* display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// One run: milliseconds from the start of the process to its mapped window; negative when no
// window came.
double Run(Display* display, const std::string& wine, const Program& program)
{
    std::vector<std::string> words = {wine, program.file};
    words.insert(words.end(), program.arguments.begin(), program.arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    XSync(display, True);  // nothing left over from the run before
    const double start = Now();
    pid_t pid = 0;
    if (posix_spawn(&pid, wine.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    Window window = WaitForMap(display, program.caption, start + 30000);
    const double elapsed = window ? Now() - start : -1;
    if (window) CloseWindow(display, window);
    if (!WaitForExit(pid, 10000)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // The server and the display settle before the next start, as on a machine at rest.
    usleep(SettleMs * 1000);
    return elapsed;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: window_start_bench --wine LOADER --bare EXE --floor EXE --setup EXE --setup-sim EXE "
                 "[--rounds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Program> programs = {
        {"bare Win32 window", "--bare", {}, "Bare Win32 Window", {}, {}},
        {"floor: setup.exe's DLLs, manifest, a button", "--floor", {}, "Floor Window", {}, {}},
        {"setup.exe, Mice, logo shown (no devices)", "--setup", {"mice", "1"}, SetupCaption, {}, {}},
        {"setup-sim.exe, default PC, Mice, logo shown", "--setup-sim", {"mice", "1"}, SetupCaption, {}, {}},
    };
    std::string wine;
    int rounds = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--wine") wine = value;
        else if (option == "--rounds") rounds = std::max(1, std::atoi(value.c_str()));
        else {
            auto it = std::find_if(programs.begin(), programs.end(), [&](const Program& p) { return option == p.option; });
            if (it == programs.end()) return Usage();
            it->file = value;
        }
    }
    if (wine.empty() || argc % 2 == 0) return Usage();
    for (const Program& p : programs)
        if (p.file.empty()) return Usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_start_bench: cannot open the display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    int status = 0;
    // A warm-up round (the files in the cache), then the rounds that count, each program in turn.
    for (int round = 0; round <= rounds; ++round) {
        for (Program& p : programs) {
            double t = Run(display, wine, p);
            if (t < 0) {
                std::printf("%s: no window in round %d\n", p.name, round);
                status = 1;
            } else if (round > 0) {
                p.times.push_back(t);
            }
        }
    }
    XCloseDisplay(display);

    std::printf("%-46s %6s %9s %9s %9s\n", "start to mapped window (Wine)", "rounds", "median", "min", "max");
    std::map<std::string, double> median;
    for (const Program& p : programs) {
        if (p.times.empty()) continue;
        median[p.option] = Median(p.times);
        std::printf("%-46s %6zu %6.1f ms %6.1f ms %6.1f ms\n", p.name, p.times.size(), median[p.option],
                    *std::min_element(p.times.begin(), p.times.end()), *std::max_element(p.times.begin(), p.times.end()));
    }
    if (median.count("--floor") && median["--floor"] > 0) {
        const double floor = median["--floor"];
        if (median.count("--setup"))
            std::printf("setup.exe / floor      %5.2f  (goal 1.25 or less)\n", median["--setup"] / floor);
        if (median.count("--setup-sim"))
            std::printf("setup-sim.exe / floor  %5.2f  (goal 1.30 or less)\n", median["--setup-sim"] / floor);
    }
    return status;
}
