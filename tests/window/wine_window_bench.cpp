// Time from process start to the window shown with its grid filled, for each program of the
// table, under Wine, beside the floor: a bare Win32 window program started the same way. A run
// ends when the program's window is visible and the program waits for input (its first paint
// done; setup.exe fills the grid before it shows the window); then the window is closed.
//
//   wine_window_bench [runs]      setup.exe from LENTRIX_SETUP_EXE and setup-sim.exe from
//                                 LENTRIX_SETUP_SIM_EXE (tools/bench.sh sets both), the floor
//                                 from LENTRIX_BARE_WINDOW_EXE or beside this program
//
// setup-sim.exe runs on the default simulated PC and on one of 256 mice (a profile this program
// writes to the temporary folder), so the table shows what a filled grid costs.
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
    {"setup-sim.exe, default PC, Mice (2 rows)", "LENTRIX_SETUP_SIM_EXE", "mice 1", "USB Devices Rate Setup"},
    {"setup-sim.exe, default PC, All (8 rows)", "LENTRIX_SETUP_SIM_EXE", "all 1", "USB Devices Rate Setup"},
    {"setup-sim.exe, 256 mice, Mice (256 rows)", "LENTRIX_SETUP_SIM_EXE", "--profile \"%PROFILE256%\" mice 1",
     "USB Devices Rate Setup"},
};

// A PC of two controllers whose root hubs hold 128 full-speed mice each; its path.
std::string Write256MicePc()
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "lentrix-bench-256-mice.json";
    std::string text = "{\"devices\": {\"controllers\": [";
    for (int c = 0; c < 2; ++c) {
        text += std::string(c ? "," : "") + "{\"rootHub\": {\"ports\": 128, \"devices\": [";
        for (int port = 1; port <= 128; ++port) {
            char device[200];
            std::snprintf(device, sizeof device,
                          "%s{\"port\": %d, \"vid\": \"046D\", \"pid\": \"%04X\", \"functions\": [{\"kind\": \"mouse\", "
                          "\"endpoints\": [{\"interval\": 10}]}]}",
                          port > 1 ? "," : "", port, c * 128 + port);
            text += device;
        }
        text += "]}}";
    }
    text += "]}}";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return written == text.size() ? path : std::string();
}

// The arguments with %PROFILE256% replaced by the written profile's path.
std::string ArgumentsOf(const Program& program, const std::string& profile256)
{
    std::string arguments = program.arguments;
    const std::string mark = "%PROFILE256%";
    size_t at = arguments.find(mark);
    if (at != std::string::npos) arguments.replace(at, mark.size(), profile256);
    return arguments;
}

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
double Run(const std::string& path, const Program& program, const std::string& arguments)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + path + "\" " + arguments;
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
    std::string profile256 = Write256MicePc();
    std::printf("%-44s %6s %9s %9s %9s %12s\n", "program", "runs", "median", "min", "max", "above floor");
    for (const Program& program : kPrograms) {
        std::string found = ProgramPath(program.pathVariable);
        const char* path = found.empty() ? nullptr : found.c_str();
        if (!path) {
            std::printf("%-44s (%s not set)\n", program.name, program.pathVariable);
            status = 1;
            continue;
        }
        std::string arguments = ArgumentsOf(program, profile256);
        Run(path, program, arguments);  // warm-up: the program's files in the cache
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            double t = Run(path, program, arguments);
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
    if (!profile256.empty()) DeleteFileA(profile256.c_str());
    return status;
}
