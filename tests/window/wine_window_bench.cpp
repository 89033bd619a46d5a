// Time from process start to the window shown with its grid filled, for each program of the
// table, under Wine, beside the floor: a bare Win32 window program started the same way. A run
// ends when the program's window is visible and the program waits for input (its first paint
// done; setup.exe fills the grid before it shows the window); then the window is closed.
//
//   wine_window_bench [runs]      setup.exe from LENTRIX_SETUP_EXE (tools/bench.sh sets it), the
//                                 floor from LENTRIX_BARE_WINDOW_EXE or beside this program
//
// Programs run on the simulated PC (setup-sim.exe on the default and on a 256-device PC) are
// rows of the same table once that build exists.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Program {
    const char* name;
    const char* pathVariable;  // environment variable naming the program's Windows path
    const char* arguments;
    const char* caption;       // of the window that ends a run
};

const Program kPrograms[] = {
    {"bare Win32 window (floor)", "LENTRIX_BARE_WINDOW_EXE", "", "Bare Win32 Window"},
    {"setup.exe, Mice (no devices under Wine)", "LENTRIX_SETUP_EXE", "mice 1", "USB Devices Rate Setup"},
    {"setup.exe, All (no devices under Wine)", "LENTRIX_SETUP_EXE", "all 0", "USB Devices Rate Setup"},
};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One run: milliseconds to the shown, idle window; negative when it did not come.
double Run(const std::string& path, const Program& program)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + path + "\" " + program.arguments;
    double start = Now();
    if (!CreateProcessA(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    HWND window = nullptr;
    while (!window && Now() - start < 30000) {
        HWND w = FindWindowA(nullptr, program.caption);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == pi.dwProcessId && IsWindowVisible(w)) window = w;
        else Sleep(1);
    }
    double elapsed = -1;
    if (window && WaitForInputIdle(pi.hProcess, 30000) == 0) elapsed = Now() - start;
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

// The program's path from its variable; the floor also beside this benchmark.
std::string ProgramPath(const char* variable)
{
    if (const char* value = std::getenv(variable)) return value;
    if (std::string(variable) != "LENTRIX_BARE_WINDOW_EXE") return std::string();
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path = self;
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "bare_window.exe";
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs < 1) runs = 1;
    int status = 0;
    double floor = 0;
    std::printf("%-44s %6s %9s %9s %9s %12s\n", "program", "runs", "median", "min", "max", "above floor");
    for (const Program& program : kPrograms) {
        std::string found = ProgramPath(program.pathVariable);
        const char* path = found.empty() ? nullptr : found.c_str();
        if (!path) {
            std::printf("%-44s (%s not set)\n", program.name, program.pathVariable);
            status = 1;
            continue;
        }
        Run(path, program);  // warm-up: the program's files in the cache
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            double t = Run(path, program);
            if (t < 0) {
                std::printf("%-44s run %d: no window\n", program.name, i + 1);
                status = 1;
                continue;
            }
            times.push_back(t);
        }
        if (times.empty()) continue;
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        if (&program == &kPrograms[0]) floor = median;
        std::printf("%-44s %6zu %7.1f ms %6.1f ms %6.1f ms %9.1f ms\n", program.name, times.size(), median, times.front(),
                    times.back(), median - floor);
    }
    return status;
}
