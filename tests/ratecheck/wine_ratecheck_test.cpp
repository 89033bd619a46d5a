// The real ratecheck.exe under Wine, from another process: it opens in its idle state, and
// pointer motion injected with SendInput reaches it as raw input, which its table lists (read
// back through its own "Copy"); and the device mapping in-process on Wine's SetupAPI.
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include "ratecheck/InputDevices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kCaption = "USB Report Rate Check";
const char* const kIdlePrompt = "Move the mouse, press a key or use the controller to measure it.";

struct Found {
    std::string className, text;
    HWND hwnd = nullptr;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM list)
{
    Found f;
    char name[64] = {};
    wchar_t text[512] = {};
    GetClassNameA(hwnd, name, sizeof name);
    SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    f.className = name;
    for (const wchar_t* t = text; *t; ++t) f.text += static_cast<char>(*t);
    f.hwnd = hwnd;
    reinterpret_cast<std::vector<Found>*>(list)->push_back(f);
    return TRUE;
}

class RateCheckProcess {
public:
    RateCheckProcess()
    {
        const char* path = std::getenv("LENTRIX_RATECHECK_EXE");
        if (!path) return;
        // The pointer out of the way, where the window does not open.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        Sleep(200);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string cmd = "\"" + std::string(path) + "\"";
        if (!CreateProcessA(path, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
        for (int i = 0; i < 300 && !window_; ++i) {
            HWND w = FindWindowA(nullptr, kCaption);
            DWORD owner = 0;
            if (w) GetWindowThreadProcessId(w, &owner);
            if (w && owner == pi_.dwProcessId && IsWindowVisible(w)) window_ = w;
            else Sleep(50);
        }
        WaitForInputIdle(pi_.hProcess, 10000);
        Sleep(300);
    }
    ~RateCheckProcess()
    {
        if (!pi_.hProcess) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    HWND Window() const { return window_; }
    HANDLE Process() const { return pi_.hProcess; }
    std::vector<Found> Children() const
    {
        std::vector<Found> list;
        EnumChildWindows(window_, Collect, reinterpret_cast<LPARAM>(&list));
        return list;
    }
    Found Child(const std::string& className, const std::string& text = "") const
    {
        for (const Found& f : Children())
            if (lstrcmpiA(f.className.c_str(), className.c_str()) == 0 && (text.empty() || f.text == text)) return f;
        return Found{};
    }
    // The state label: the one static control.
    std::string State() const { return Child("Static").text; }

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

std::string ClipboardText()
{
    std::string text;
    for (int i = 0; i < 20 && !OpenClipboard(nullptr); ++i) Sleep(50);
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
        const char* bytes = static_cast<const char*>(GlobalLock(data));
        if (bytes) text = bytes;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

void ClearClipboard()
{
    for (int i = 0; i < 20 && !OpenClipboard(nullptr); ++i) Sleep(50);
    EmptyClipboard();
    CloseClipboard();
}

// Relative pointer motion, one step every few milliseconds, for about the given time.
unsigned MovePointer(unsigned ms, unsigned step = 4)
{
    unsigned sent = 0;
    DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < ms; ++i) {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        in.mi.dx = (i / 50) % 2 ? -2 : 2;
        in.mi.dy = 0;
        in.mi.dwFlags = MOUSEEVENTF_MOVE;
        sent += SendInput(1, &in, sizeof in);
        Sleep(step);
    }
    return sent;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) lines.push_back(text.substr(at, end - at));
    return lines;
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> cells;
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) cells.push_back(line.substr(at, tab - at));
    cells.push_back(line.substr(at));
    return cells;
}

}  // namespace

TEST(RateCheckWine, OpensIdleWithItsControls)
{
    RateCheckProcess app;
    ASSERT_NE(app.Window(), nullptr) << "LENTRIX_RATECHECK_EXE did not show its window";
    EXPECT_EQ(app.State(), kIdlePrompt);
    Found copy = app.Child("Button", "Copy"), close = app.Child("Button", "Close");
    ASSERT_NE(copy.hwnd, nullptr);
    ASSERT_NE(close.hwnd, nullptr);
    EXPECT_FALSE(IsWindowEnabled(copy.hwnd));  // nothing to copy yet
    SendMessageA(close.hwnd, BM_CLICK, 0, 0);
    EXPECT_EQ(WaitForSingleObject(app.Process(), 10000), WAIT_OBJECT_0);
}

TEST(RateCheckWine, InjectedPointerMotionIsMeasuredAndListed)
{
    RateCheckProcess app;
    ASSERT_NE(app.Window(), nullptr);
    SetForegroundWindow(app.Window());
    DWORD start = GetTickCount();
    unsigned sent = MovePointer(1500, 10);
    DWORD elapsed = GetTickCount() - start;
    ASSERT_GT(sent, 50u);
    Sleep(300);  // one refresh of the table
    std::string state = app.State();
    Found copy = app.Child("Button", "Copy");
    ASSERT_NE(copy.hwnd, nullptr);
    ClearClipboard();
    SendMessageA(copy.hwnd, BM_CLICK, 0, 0);
    std::string table = ClipboardText();
    std::printf("SendInput: %u motion steps in %lu ms; the window said \"%s\"; the table:\n%s", sent, static_cast<unsigned long>(elapsed), state.c_str(), table.c_str());
    std::vector<std::string> lines = Lines(table);
    ASSERT_EQ(lines.size(), 2u) << "one device row: Wine's pointer";
    EXPECT_EQ(lines[0], "Device\tInstance ID\tReports/s\tMean Hz\tMedian ms\tP99 ms\tLongest gap ms\tbInterval\tLimit");
    std::vector<std::string> row = Cells(lines[1]);
    ASSERT_EQ(row.size(), 9u);
    // Wine's pointer is a HID collection of its own, found through its SetupAPI, on no USB hub.
    EXPECT_EQ(row[1].compare(0, 4, "HID\\"), 0) << row[1];
    EXPECT_NE(row[0], "(unknown device)");
    EXPECT_EQ(row[7], "");
    // One report a step: the rate measured is the rate injected.
    double injected = 1000.0 * sent / elapsed, mean = std::atof(row[3].c_str()), median = std::atof(row[4].c_str());
    EXPECT_NEAR(mean, injected, injected / 4) << "injected " << injected << " steps/s";
    EXPECT_NEAR(median, 1000.0 / injected, 250.0 / injected);
    // Idle again once the motion stopped.
    Sleep(600);
    EXPECT_EQ(app.State(), kIdlePrompt);
}


// The device mapping on Wine's SetupAPI: Wine's own pointer is a HID mouse collection whose
// interface its SetupAPI lists (its devnode handle 0, which its Configuration Manager does not
// know), with no USB device above it.
TEST(RateCheckWine, RawInputMouseMapsToItsCollection)
{
    UINT count = 0;
    ASSERT_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0u);
    std::vector<RAWINPUTDEVICELIST> list(count);
    ASSERT_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);
    const RAWINPUTDEVICELIST* mouse = nullptr;
    for (const auto& d : list)
        if (d.dwType == RIM_TYPEMOUSE) mouse = &d;
    ASSERT_NE(mouse, nullptr);
    TInputDeviceInfo info = DescribeInputDevice(mouse->hDevice);
    std::printf("Wine's mouse: name \"%s\", interface %s, collection %s, USB device \"%s\"\n", info.Name.c_str(),
                info.InterfaceName.c_str(), info.CollectionId.c_str(), info.InstanceId.c_str());
    EXPECT_NE(info.InterfaceName.find("{378de44c-56ef-11d1-bc8c-00a0c91405dd}"), std::string::npos);
    DEVINST devInst = 0xFFFFFFFFu;
    ASSERT_TRUE(DevNodeOfInterface(info.InterfaceName, devInst));
    EXPECT_EQ(info.CollectionId.compare(0, 4, "HID\\"), 0) << info.CollectionId;
    EXPECT_FALSE(info.Name.empty());
    EXPECT_EQ(info.InstanceId, "");  // not on USB
    EXPECT_EQ(info.MaxInterval, 0u);
}
