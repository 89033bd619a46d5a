// The simulated PC inside a real 32-bit Windows program: the setup program's device model and
// helpers on the simulated machine, the real driver code in its Plug and Play, and Wine's real
// windows, message boxes and clipboard beside it.
#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/pnp/pnp.h"
#include "sim/system/system.h"
#include "sim/win32/entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The closing backslash ends the product part of the id, so the prefix does not match longer ids
// such as those with an interface number. What follows it differs from one instance to the next.
const char* const kMouse = "USB\\VID_046D&PID_C077\\";  // the default PC's mouse: interrupt bInterval 10
// Used both as the caption given to the simulated PC and as the exact title by which BoxWatcher
// finds the message box, so the two must stay the same.
const char* const kCaption = "lentrix simwin test";

// The row of the device in a new list of the category, as the window builds it; null when absent.
struct Row {
    // The device pointer comes from this list, so a Row has to be kept for as long as its device
    // is used.
    std::unique_ptr<TDeviceList> list;
    TDevice* device = nullptr;
};

Row FindRow(int category, const std::string& prefix)
{
    Row row;
    row.list = std::make_unique<TDeviceList>(category);
    // The loop does not stop at a hit, so with several matching devices the last one is returned.
    // An id shorter than the prefix simply compares unequal.
    for (int i = 0; i < row.list->Count(); ++i)
        if (row.list->GetDevice(i)->InstanceId.compare(0, prefix.size(), prefix) == 0) row.device = row.list->GetDevice(i);
    return row;
}

// What the lentrix INF leaves on the machine, as tools/lentrix-sim installs it.
void InstallFilterService()
{
    sim::ServiceRecord service;
    service.name = "lentrix";
    service.type = SERVICE_KERNEL_DRIVER;
    service.startType = SERVICE_DEMAND_START;
    service.imagePath = "\\SystemRoot\\System32\\drivers\\lentrix.sys";
    sim::machine().Part<sim::Services>().Add(service);
    auto& files = sim::machine().Part<sim::FileSystem>();
    // The file has to lie where the service's image path leads once \SystemRoot is resolved, since
    // the version is later read by following that path.
    files.AddVersionedFile(files.windowsDirectory + "\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("1.2.0.12"));
}

// A real top-level window that counts the device-change notices its message loop receives.
struct NoticeCounter {
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_DEVICECHANGE) {
            auto* counts = reinterpret_cast<std::vector<WPARAM>*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            // Windows sends messages to the procedure while CreateWindowExA is still running,
            // before the pointer is stored, so it can be null here.
            if (counts) counts->push_back(wParam);
            return TRUE;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    NoticeCounter(HWND parent, std::vector<WPARAM>* counts)
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "LentrixNoticeCounter";
        RegisterClassA(&wc);  // a second registration fails harmlessly
        // Without a parent the window is top-level and takes part in broadcasts; with one it is a
        // child and does not. It is never shown, which makes no difference to the notices.
        DWORD style = parent ? WS_CHILD : WS_OVERLAPPEDWINDOW;
        window = CreateWindowExA(0, wc.lpszClassName, "notices", style, 0, 0, 200, 100, parent, nullptr,
                                 wc.hInstance, nullptr);
        if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(counts));
    }
    // The procedure writes through the stored pointer until the window is gone, so the vector must
    // outlive the counter. A child counter is to be declared after its parent, so that it is
    // destroyed first.
    ~NoticeCounter()
    {
        if (window) DestroyWindow(window);
    }
    HWND window = nullptr;
};

// Dispatches what the thread's queue holds, for a while.
void PumpMessages(DWORD milliseconds)
{
    // The elapsed time is an unsigned difference, which stays right when the tick count wraps to
    // 0. The queue is drained at least once, even for a time of 0.
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Gives up the processor between rounds instead of spinning on an empty queue.
        Sleep(10);
    } while (GetTickCount() - start < milliseconds);
}

class SimulatedPcOnWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the program name is passed, so the default PC is loaded. A failed assertion here
        // makes GoogleTest skip the test body.
        std::vector<std::string> args{"simwin_wine.exe"};
        ASSERT_TRUE(sim::StartSimulatedPc(args, kCaption));
    }
    void TearDown() override
    {
        std::vector<std::string> violations = sim::KernelViolations();
        // The streamed part is evaluated only when the expectation fails, that is, when there is
        // at least one entry, so front() is not called on an empty vector.
        EXPECT_TRUE(violations.empty()) << violations.front();
    }
};

TEST_F(SimulatedPcOnWindows, TheDefaultPcListsTheMouseWithItsOwnInterval)
{
    // Category 0 is the Mice list.
    Row mouse = FindRow(0, kMouse);
    ASSERT_NE(mouse.device, nullptr) << "the Mice list has no " << kMouse;
    EXPECT_EQ(mouse.device->GetMinInterval(), 10);
    EXPECT_EQ(mouse.device->GetMaxInterval(), 10);
    EXPECT_FALSE(mouse.device->IsFilterPresent());
    EXPECT_EQ(mouse.device->GetControllerDevice()->GetName(),
              "Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)");
}

TEST_F(SimulatedPcOnWindows, ARestartRunsTheRealDriverAndTheHubReportsTheNewInterval)
{
    InstallFilterService();
    {
        Row mouse = FindRow(0, kMouse);
        ASSERT_NE(mouse.device, nullptr);
        mouse.device->SetFilterPresent(true);
        // The new filter entry and rate are only stored settings at this point; the restart below
        // is what makes the stack load the driver and apply them.
        mouse.device->SetRateIndex(1);
        RestartDevice(*mouse.device);
        EXPECT_TRUE(sim::FilterAttached(mouse.device->DevInfoData.DevInst));
    }
    // The first list went away with the block above. A new one is built after the restart, so the
    // interval comes from what the hub reports now: 1 instead of the default PC's 10.
    Row after = FindRow(0, kMouse);
    ASSERT_NE(after.device, nullptr) << "the mouse came back after its restart";
    EXPECT_EQ(after.device->GetMinInterval(), 1);
    EXPECT_EQ(after.device->GetMaxInterval(), 1);
    EXPECT_EQ(after.device->GetRateText(), "1000");
    EXPECT_FALSE(after.device->HasProblem());
}

// Windows sends the notice to top-level windows: a real one of the process gets every notice the
// simulated Plug and Play gives its registered sinks, in its message loop; a child window none.
TEST_F(SimulatedPcOnWindows, RealTopLevelWindowsReceiveThePostedDeviceChanges)
{
    // Declared before the windows that write into them, so they are destroyed after them.
    std::vector<WPARAM> topLevel, child;
    NoticeCounter window(nullptr, &topLevel);
    ASSERT_NE(window.window, nullptr) << "error " << GetLastError();
    NoticeCounter inner(window.window, &child);
    ASSERT_NE(inner.window, nullptr) << "error " << GetLastError();
    unsigned sinkNotices = 0;
    // Counts the same notices inside the simulation, which gives the real window's count something
    // to be compared with.
    HWND sink = sim::RegisterTopLevelWindow([&](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_DEVICECHANGE) ++sinkNotices;
    });

    InstallFilterService();
    {
        Row mouse = FindRow(0, kMouse);
        ASSERT_NE(mouse.device, nullptr);
        mouse.device->SetFilterPresent(true);
        RestartDevice(*mouse.device);
    }
    EXPECT_TRUE(topLevel.empty()) << "posted, not sent: nothing arrives before the message loop runs";
    // Waits for as many notices as the sink has seen, for at most 100 rounds of 20 ms, about two
    // seconds, and stops as soon as they are there.
    for (int i = 0; i < 100 && topLevel.size() < sinkNotices; ++i) PumpMessages(20);
    // A further 100 ms lets surplus notices arrive, so the comparison below fails on too many as
    // well as on too few.
    PumpMessages(100);
    // The sink's callback refers to a local variable, so it is removed before the test returns.
    sim::UnregisterTopLevelWindow(sink);

    EXPECT_EQ(sinkNotices, 2u) << "the stack went down and came back";
    EXPECT_EQ(topLevel, std::vector<WPARAM>(sinkNotices, DBT_DEVNODES_CHANGED));
    EXPECT_TRUE(child.empty());
}

TEST_F(SimulatedPcOnWindows, SetClipboardTextPutsTheTextOnTheRealClipboard)
{
    const std::string text = "Mouse\t1000\r\nController: xHCI \xBD";  // CP-1252: one half
    ASSERT_TRUE(SetClipboardText(text));
    EXPECT_EQ(sim::machine().Calls("OpenClipboard"), 0u) << "the clipboard is not simulated here";

    ASSERT_TRUE(::OpenClipboard(nullptr)) << "error " << GetLastError();
    HANDLE ansi = ::GetClipboardData(CF_TEXT);
    // Windows converts between the two text formats on request, so both can be read whichever one
    // was stored. The one-half sign checks the code page: byte 0xBD must come out as U+00BD.
    HANDLE wide = ::GetClipboardData(CF_UNICODETEXT);
    std::string ansiText;
    std::wstring wideText;
    // The clipboard owns the handle, so the text is copied while it is locked and the clipboard
    // open, and the handle is not freed.
    if (const char* p = ansi ? static_cast<const char*>(GlobalLock(ansi)) : nullptr) {
        ansiText = p;
        GlobalUnlock(ansi);
    }
    if (const wchar_t* p = wide ? static_cast<const wchar_t*>(GlobalLock(wide)) : nullptr) {
        wideText = p;
        GlobalUnlock(wide);
    }
    ::CloseClipboard();
    EXPECT_EQ(ansiText, text);
    EXPECT_EQ(wideText, L"Mouse\t1000\r\nController: xHCI \u00BD");
}

// The registry and the SCM the program sees are the simulated PC's, and Wine's stay Wine's; both
// sides share the thread's one last error.
TEST_F(SimulatedPcOnWindows, RegistryAndServicesAreTheSimulatedPcsWithOneLastError)
{
    // A service that exists in the simulated SCM alone, so finding it or not tells which side
    // answered. Calls through os:: go to the simulated PC, and calls through :: go to Wine.
    sim::ServiceRecord only;
    only.name = "LentrixSimulatedOnly";
    sim::machine().Part<sim::Services>().Add(only);

    SC_HANDLE simManager = os::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(simManager, nullptr);
    SC_HANDLE simService = os::OpenServiceA(simManager, only.name.c_str(), SERVICE_QUERY_STATUS);
    EXPECT_NE(simService, nullptr);
    if (simService) os::CloseServiceHandle(simService);
    EXPECT_EQ(os::OpenServiceA(simManager, "LentrixNoSuchService", SERVICE_QUERY_STATUS), nullptr);
    // Read before the manager handle is closed, as a further call could overwrite the error.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST)) << "a simulated failure, read for real";
    os::CloseServiceHandle(simManager);

    SC_HANDLE realManager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(realManager, nullptr) << "error " << GetLastError();
    EXPECT_EQ(::OpenServiceA(realManager, only.name.c_str(), SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(os::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST)) << "a real failure, read on the seam";
    ::CloseServiceHandle(realManager);

    // "HKLM\" is five characters; the rest is the path that RegOpenKeyExA wants below the root key
    // it is given.
    std::string enumKey = sim::EnumKeyPath(std::string(kMouse)).substr(5);  // below HKLM
    const char* const wineKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
    HKEY key = nullptr;
    EXPECT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << enumKey;
    EXPECT_EQ(os::RegOpenKeyExA(HKEY_LOCAL_MACHINE, wineKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Opening the same key on Wine's side shows that it does exist, so the failure just above
    // comes from the simulated registry and not from a mistyped path.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, wineKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// The machine the helpers describe is the simulated one: its version, its WOW64 answers (through
// kernel32's exports the simulated PC hands out, called as the platform's functions), and the
// driver file its service names, read through the module and version calls.
TEST_F(SimulatedPcOnWindows, TheHelpersDescribeTheSimulatedMachine)
{
    InstallFilterService();
    EXPECT_EQ(GetDriverFileVersion(GetServiceImagePath("lentrix")), "1.2.0.12");
    // The two directories differ only in the case of one letter, so the case-sensitive comparison
    // tells which Windows was asked.
    EXPECT_EQ(GetWindowsDir(), "C:\\Windows") << "Wine's own is C:\\windows";

    OSVERSIONINFOA version = {};
    // GetVersionExA requires the structure's size to be filled in beforehand and fails without it.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(os::GetVersionExA(&version));
    const sim::OsVersion& machine = sim::machine().Part<sim::OsVersion>();
    EXPECT_EQ(version.dwMajorVersion, machine.major);
    EXPECT_EQ(version.dwBuildNumber, machine.build);

    BOOL realWow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &realWow64));
    // The real answer must be true for the last check to mean anything: only then does a false
    // from IsWow64 prove that the simulated machine was asked.
    ASSERT_TRUE(realWow64) << "this 32-bit program runs in a 64-bit prefix";
    EXPECT_TRUE(IsWow64());
    // Changed while the program runs, so the helper has to ask again rather than keep its first
    // answer.
    sim::machine().Part<sim::OsVersion>().is64Bit = false;
    EXPECT_FALSE(IsWow64()) << "the simulated 32-bit Windows, not Wine's";
}

// ---- The entry helper ----

std::string TempFile(const char* name, const std::string& content)
{
    // GetTempPathA ends its result with a backslash, so the name can be appended directly.
    char dir[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, dir);
    std::string path = std::string(dir) + name;
    // Binary mode stores the content byte for byte. If the file cannot be opened, the path is
    // returned all the same.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    return path;
}

// One controller with one mouse that polls every 4 frames.
const char* const SmallProfile = R"json({
  "name": "small",
  "devices": { "controllers": [ {
    "id": "PCI\\VEN_1022&DEV_149C&SUBSYS_00000000&REV_00\\4&1a2b3c4d&0&0041",
    "description": "AMD USB 3.10 eXtensible Host Controller - 1.10 (Microsoft)", "service": "USBXHCI",
    "rootHub": { "ports": 2, "devices": [
      { "port": 2, "vid": "1532", "pid": "0084", "rev": "0200", "speed": 1,
        "functions": [ { "kind": "mouse", "endpoints": [ { "address": 129, "maxPacket": 8, "interval": 4 } ] } ] } ] } } ] }
})json";

TEST(StartSimulatedPc, LoadsTheProfileAndLeavesTheProgramsOwnArguments)
{
    std::string path = TempFile("lentrix-simwin-small.json", SmallProfile);
    std::vector<std::string> args{"setup-sim.exe", "--profile", path, "Keyboards", "1"};
    ASSERT_TRUE(sim::StartSimulatedPc(args, kCaption));
    // The option and its file name are both removed, and the program's own arguments keep their
    // order.
    EXPECT_EQ(args, (std::vector<std::string>{"setup-sim.exe", "Keyboards", "1"}));
    TDeviceList mice(0);
    // Exactly one mouse, so the profile has replaced the default PC and was not added to it.
    ASSERT_EQ(mice.Count(), 1);
    // 22 is the length of the expected prefix with its closing backslash; the rest of the id is
    // left open.
    EXPECT_EQ(mice.GetDevice(0)->InstanceId.compare(0, 22, "USB\\VID_1532&PID_0084\\"), 0) << mice.GetDevice(0)->InstanceId;
    EXPECT_EQ(mice.GetDevice(0)->GetMaxInterval(), 4);
    DeleteFileA(path.c_str());
}

// The texts of the message box captioned kCaption once it shows, after which it is answered OK.
class BoxWatcher {
public:
    // The message box blocks the thread that opens it until it is answered, so a second thread has
    // to look for it.
    BoxWatcher()
        : thread_([this] {
              // 300 rounds of 50 ms give up after about 15 seconds, or earlier once done_ is set.
              for (int i = 0; i < 300 && !done_; ++i) {
                  // #32770 is the window class of the system's dialogs, message boxes among them.
                  HWND box = FindWindowA("#32770", kCaption);
                  if (box && IsWindowVisible(box)) {
                      EnumChildWindows(box, Collect, reinterpret_cast<LPARAM>(&text_));
                      // Has the same effect as a click on OK. It is posted, so this thread does
                      // not wait for the box to handle it.
                      PostMessageA(box, WM_COMMAND, IDOK, 0);
                      return;
                  }
                  Sleep(50);
              }
          })
    {
    }
    // To be called exactly once, after the call under test. Setting done_ ends the search if no
    // box came up, and the join makes text_ readable without a lock. A second join would throw,
    // and destroying the watcher without one would end the program.
    std::string Text()
    {
        done_ = true;
        thread_.join();
        return text_;
    }

private:
    // Called for each child window, so the result holds the button captions as well as the
    // message, one per line. That is why the tests search it for a part of the text.
    static BOOL CALLBACK Collect(HWND child, LPARAM context)
    {
        char text[1024] = {};
        GetWindowTextA(child, text, sizeof text);
        *reinterpret_cast<std::string*>(context) += std::string(text) + "\n";
        return TRUE;
    }
    std::atomic<bool> done_{false};
    std::string text_;
    // Declared last on purpose of order: members are initialized in this sequence, and the thread
    // uses done_ and text_ as soon as it starts.
    std::thread thread_;
};

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // Compared as a substring, so the wording around it may change.
    const char* says;  // a part of the message box's text
};

class ProfileRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProfileRefused, InARealMessageBox)
{
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args)
        if (a == "BAD") a = TempFile("lentrix-simwin-bad.json", "{ \"devices\": ");
    // Taken after "BAD" has been replaced by the real path, so it is exactly what the call
    // receives.
    std::vector<std::string> before = args;
    // Must be running before the next line, which does not return until the box has been answered.
    BoxWatcher watcher;
    bool started = sim::StartSimulatedPc(args, kCaption);
    std::string shown = watcher.Text();
    EXPECT_FALSE(started);
    EXPECT_NE(shown.find(GetParam().says), std::string::npos) << shown;
    EXPECT_EQ(args, before) << "a refused command line is left as it was";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRefused,
    ::testing::Values(
        RefusalCase{"NoFile", {"setup-sim.exe", "0", "--profile"}, "--profile needs the name of a machine profile file"},
        RefusalCase{"Twice", {"setup-sim.exe", "--profile", "a.json", "--profile", "b.json"}, "given twice"},
        RefusalCase{"Missing", {"setup-sim.exe", "--profile", "Z:\\no\\such\\lentrix.json"},
                    "The machine profile Z:\\no\\such\\lentrix.json cannot be loaded:"},
        RefusalCase{"NotJson", {"setup-sim.exe", "--profile", "BAD"}, "not JSON"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
