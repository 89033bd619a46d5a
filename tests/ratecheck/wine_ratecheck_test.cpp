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

#include "wine_support.h"

namespace {

using namespace winetest;

const char* const kCaption = "USB Report Rate Check";
const char* const kIdlePrompt = "Move the mouse, press a key or use the controller to measure it.";

// The real ratecheck.exe, started with the pointer out of the way, where the window does not open.
class RateCheckProcess : public ProgramWindow {
public:
    RateCheckProcess() : ProgramWindow(ParkPointer(Env("LENTRIX_RATECHECK_EXE")), "", kCaption) {}
    // The first child of the class (and caption, when given); an empty one when none.
    Child ChildOf(const std::string& className, const std::string& text = "") const
    {
        for (const Child& c : Children())
            if (SameText(c.className, className) && (text.empty() || c.text == text)) return c;
        return Child{};
    }
    // The state label: the one static control.
    std::string State() const { return ChildOf("Static").text; }

private:
    static std::string ParkPointer(std::string path)
    {
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        Sleep(200);
        return path;
    }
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
    Child copy = app.ChildOf("Button", "Copy"), close = app.ChildOf("Button", "Close");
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
    Child copy = app.ChildOf("Button", "Copy");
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
