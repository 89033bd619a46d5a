// The window's commands in real windows under Wine, driven from this program as a user's tools
// would: controls found by class and caption, clicks posted to them, the questions answered by
// finding their boxes and pressing Yes, the grid read back through setup-sim.exe's cell-text
// message. On setup-sim.exe (the window over the simulated PC): the road from "Install Service"
// to the grid showing bInterval 1, with a screenshot of the result, and "Copy IDs" putting the
// report on Wine's clipboard in both formats. On the real setup.exe beside the real KW64.EXE:
// "Install Service" installs the service through Wine's shell, and after a right click removes it.
#include "setup/LibHelper.h"
#include "setup/SetupSim.h"
#include "tests/commands/road_report.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using namespace winetest;

const char* const kCaption = "USB Devices Rate Setup";

// The window that receives the grid's cell texts (WM_COPYDATA).
class CellReader {
public:
    CellReader()
    {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "LentrixCellReader";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowA("LentrixCellReader", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~CellReader() { DestroyWindow(hwnd_); }
    // The cell's text; "(not in view)" when the window does not answer.
    std::string Cell(HWND form, int col, int row)
    {
        received() = "(not in view)";
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutA(form, setupsim::GridCellTextMessage, reinterpret_cast<WPARAM>(hwnd_),
                                 MAKELPARAM(col, row), SMTO_NORMAL, 5000, &result) ||
            result != 1)
            return "(not in view)";
        return received();
    }
    // Posted, so that it is handled after everything posted to the window before it.
    bool Settle(HWND form)
    {
        received() = "(waiting)";
        PostMessageA(form, setupsim::GridCellTextMessage, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(0, 0));
        return WaitFor([] { return received() != "(waiting)"; }, 15000);
    }

private:
    static std::string& received()
    {
        static std::string text;
        return text;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_COPYDATA) {
            auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
            received().assign(static_cast<const char*>(data->lpData), data->cbData);
            return TRUE;
        }
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    HWND hwnd_ = nullptr;
};

struct Box {
    HWND hwnd;
    std::string caption, text;
};

BOOL CALLBACK CollectBox(HWND hwnd, LPARAM context)
{
    auto* found = reinterpret_cast<std::pair<DWORD, std::vector<Box>>*>(context);
    if (ProcessOf(hwnd) == found->first && ClassOf(hwnd) == "#32770" && IsWindowVisible(hwnd)) {
        HWND text = GetDlgItem(hwnd, 0xFFFF);
        found->second.push_back(Box{hwnd, WindowText(hwnd), text ? WindowText(text) : std::string()});
    }
    return TRUE;
}

// A setup program started from a folder, its window found once shown.
class Program {
public:
    Program(const std::string& exe, const std::string& folder, const std::string& arguments)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string cmd = "\"" + exe + "\" " + arguments;
        if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                            folder.empty() ? nullptr : folder.c_str(), &si, &pi_))
            return;
        WaitFor(
            [&] {
                HWND w = FindWindowA(nullptr, kCaption);
                if (w && ProcessOf(w) == pi_.dwProcessId && IsWindowVisible(w)) window_ = w;
                return window_ != nullptr;
            },
            15000);
        WaitForInputIdle(pi_.hProcess, 10000);
        Pump(300);
    }
    ~Program()
    {
        if (!pi_.hProcess) return;
        for (const Box& box : Boxes()) PostMessageA(box.hwnd, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    HWND Window() const { return window_; }

    // The child window of the class with the caption (any caption when null).
    HWND Control(const char* className, const char* caption) const
    {
        for (const Child& c : ChildrenOf(window_))
            if (SameText(c.className, className) && (!caption || c.text == caption)) return c.hwnd;
        return nullptr;
    }
    // The footer's rate box: the drop-down list beside "Filter On Device".
    HWND RateBox() const
    {
        HWND footer = GetParent(Control("Button", "Filter On Device"));
        return footer ? FindWindowExA(footer, nullptr, "ComboBox", nullptr) : nullptr;
    }
    std::vector<Box> Boxes() const
    {
        std::pair<DWORD, std::vector<Box>> found{pi_.dwProcessId, {}};
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&found));
        return found.second;
    }
    // Everything posted before has been handled (or a box of it is up) once the grid answers a
    // posted request.
    void Settle(CellReader& reader)
    {
        EXPECT_TRUE(reader.Settle(window_));
        Pump(100);
    }

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

// Answers every box that comes up with Yes (or OK) until the condition holds; the boxes seen.
std::vector<Box> AnswerUntil(Program& program, std::function<bool()> condition, DWORD ms)
{
    std::vector<Box> seen;
    WaitFor(
        [&] {
            for (const Box& box : program.Boxes()) {
                seen.push_back(box);
                HWND yes = GetDlgItem(box.hwnd, IDYES);
                PostMessageA(box.hwnd, WM_COMMAND, yes ? IDYES : IDOK, 0);
                Pump(200);
            }
            return program.Boxes().empty() && condition();
        },
        ms);
    return seen;
}

std::string Describe(const std::vector<Box>& boxes)
{
    std::string text;
    for (const Box& b : boxes) text += "\n  [" + b.caption + "] " + b.text;
    return text;
}

// The screen under the window, as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::string& path)
{
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(stride * static_cast<DWORD>(height));
    int rows = GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (rows != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
                   std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return std::fclose(out) == 0 && written;
}

// The road in setup-sim.exe's window on the default simulated PC (64-bit Windows 10): the
// service installed from the package, the mouse's filter checked, 1000 picked, Restart; the grid
// then shows the same mouse with the filter, its rate and the bInterval the real driver wrote.
TEST(SetupSimWindow, TheRoadFromInstallToTheGridShowingTheNewInterval)
{
    std::string setupSim = Env("LENTRIX_SETUP_SIM_EXE");
    ASSERT_FALSE(setupSim.empty()) << "LENTRIX_SETUP_SIM_EXE names the built setup-sim.exe";
    Program program(setupSim, "", "mice 1");
    HWND form = program.Window();
    ASSERT_NE(form, nullptr) << "no window captioned \"" << kCaption << "\"";
    CellReader grid;
    ASSERT_EQ(grid.Cell(form, 0, 0), "Device Name");
    ASSERT_EQ(grid.Cell(form, 0, 1), "USB Input Device");
    EXPECT_EQ(grid.Cell(form, 1, 1), "No");
    EXPECT_EQ(grid.Cell(form, 3, 1), "10");
    HWND install = program.Control("Button", "Install Service"), filter = program.Control("Button", "Filter On Device");
    HWND restart = program.Control("Button", "Restart"), copy = program.Control("Button", "Copy IDs");
    HWND rate = program.RateBox();
    ASSERT_TRUE(install && filter && restart && copy && rate);

    // Before the service is installed the filter asks first: a real box owned by the window,
    // No its default button; No puts the check box back.
    Click(filter);
    ASSERT_TRUE(WaitFor([&] { return !program.Boxes().empty(); }, 10000));
    Box q1 = program.Boxes().front();
    EXPECT_EQ(q1.caption, " Warning !!!");
    EXPECT_EQ(q1.text,
              "Filter driver service (lentrix) is disabled or not installed, continue Setup?\r\n"
              "Hint: Don't forget to [Install Service] one time before anything else.");
    EXPECT_EQ(GetWindow(q1.hwnd, GW_OWNER), form);
    ASSERT_NE(GetDlgItem(q1.hwnd, IDYES), nullptr);
    ASSERT_NE(GetDlgItem(q1.hwnd, IDNO), nullptr);
    EXPECT_EQ(GetWindowLongA(GetDlgItem(q1.hwnd, IDNO), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongA(GetDlgItem(q1.hwnd, IDYES), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    Click(GetDlgItem(q1.hwnd, IDNO));
    ASSERT_TRUE(WaitFor([&] { return program.Boxes().empty(); }, 5000));
    program.Settle(grid);
    EXPECT_EQ(SendMessageA(filter, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(grid.Cell(form, 1, 1), "No");

    Click(install);
    program.Settle(grid);
    EXPECT_EQ(Describe(program.Boxes()), "") << "the helper installs without a word";

    Click(filter);
    std::vector<Box> asked = AnswerUntil(program, [&] { return grid.Cell(form, 1, 1) == "Yes"; }, 10000);
    EXPECT_EQ(grid.Cell(form, 1, 1), "Yes") << Describe(asked);
    EXPECT_EQ(SendMessageA(filter, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(asked.empty()) << "the service is installed and loads:" << Describe(asked);

    ASSERT_NE(SendMessageA(rate, CB_SETCURSEL, 1, 0), CB_ERR);
    PostMessageA(GetParent(rate), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(rate), CBN_SELCHANGE), reinterpret_cast<LPARAM>(rate));
    asked = AnswerUntil(program, [&] { return grid.Cell(form, 2, 1) == "1000"; }, 10000);
    EXPECT_EQ(grid.Cell(form, 2, 1), "1000") << Describe(asked);

    Click(restart);
    // The controls go grey at the click and come back with the refresh a second after the last
    // notification.
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(restart); }, 2000));
    asked = AnswerUntil(program, [&] { return IsWindowEnabled(restart) && grid.Cell(form, 3, 1) == "1"; }, 15000);
    EXPECT_TRUE(asked.empty()) << "no time-out:" << Describe(asked);
    std::vector<std::string> row;
    for (int col = 0; col < 4; ++col) row.push_back(grid.Cell(form, col, 1));
    EXPECT_EQ(row, (std::vector<std::string>{"USB Input Device", "Yes", "1000", "1"}));
    EXPECT_EQ(grid.Cell(form, 3, 2), "1 - 8") << "the composite device as it was";
    EXPECT_EQ(SendMessageA(rate, CB_GETCURSEL, 0, 0), 1);

    std::string shots = Env("LENTRIX_SHOT_DIR");
    if (!shots.empty()) {
        CreateDirectoryA(shots.c_str(), nullptr);
        std::string shot = shots + "\\setup-road.bmp";
        EXPECT_TRUE(SaveScreenshot(form, shot)) << shot;
        std::cout << "[ INFO     ] the window after the road: " << shot << "\n";
    }

    // "Copy IDs" puts the report on the clipboard as ANSI and as Unicode text.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    Click(copy);
    program.Settle(grid);
    EXPECT_EQ(Describe(program.Boxes()), "");
    ASSERT_TRUE(WaitFor([] { return IsClipboardFormatAvailable(CF_TEXT) != FALSE; }, 5000));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::string ansi, unicode;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* text = static_cast<const char*>(GlobalLock(data))) ansi = text;
        GlobalUnlock(data);
    }
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* text = static_cast<const wchar_t*>(GlobalLock(data)))
            for (; *text; ++text) unicode += *text < 128 ? static_cast<char>(*text) : '?';
        GlobalUnlock(data);
    }
    CloseClipboard();
    EXPECT_EQ(ansi, RoadReport("10.0"));
    EXPECT_EQ(unicode, RoadReport("10.0"));
}

// A question is modal: Wine's message box still delivers the window's WM_DEVICECHANGE and the
// timer's ticks. A notification while the first question is open, the quiet time over before
// the answer: the answers apply to the device asked about, and the refresh follows them.
TEST(SetupSimWindow, ANotificationDuringTheFirstQuestionThenYesToAllPutsTheFilterOn)
{
    std::string setupSim = Env("LENTRIX_SETUP_SIM_EXE");
    ASSERT_FALSE(setupSim.empty()) << "LENTRIX_SETUP_SIM_EXE names the built setup-sim.exe";
    Program program(setupSim, "", "mice 1");
    HWND form = program.Window();
    ASSERT_NE(form, nullptr);
    CellReader grid;
    HWND filter = program.Control("Button", "Filter On Device");
    ASSERT_NE(filter, nullptr);
    Click(filter);
    ASSERT_TRUE(WaitFor([&] { return !program.Boxes().empty(); }, 10000));
    PostMessageA(form, WM_DEVICECHANGE, 7, 0);
    Pump(2000);
    ASSERT_EQ(program.Boxes().size(), 1u) << "still the first question:" << Describe(program.Boxes());
    std::vector<Box> asked = AnswerUntil(program, [&] { return grid.Cell(form, 1, 1) == "Yes"; }, 15000);
    program.Settle(grid);
    EXPECT_EQ(grid.Cell(form, 1, 1), "Yes") << Describe(asked);
    EXPECT_EQ(grid.Cell(form, 0, 1), "USB Input Device");
    EXPECT_EQ(SendMessageA(filter, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(filter) != FALSE; }, 5000)) << "the refresh came after";
}

// The overclocking question of the low-speed keyboard with a notification while it is open:
// no crash, and the rate box and the grid agree on the stored rate.
TEST(SetupSimWindow, ANotificationDuringTheOverclockingQuestionKeepsBoxAndGridTogether)
{
    std::string setupSim = Env("LENTRIX_SETUP_SIM_EXE");
    ASSERT_FALSE(setupSim.empty()) << "LENTRIX_SETUP_SIM_EXE names the built setup-sim.exe";
    Program program(setupSim, "", "keyboards 1");
    HWND form = program.Window();
    ASSERT_NE(form, nullptr);
    CellReader grid;
    HWND rate = program.RateBox(), cells = program.Control("TDrawGrid", nullptr);
    ASSERT_TRUE(rate && cells);
    // The third row: the low-speed keyboard, whose first three rates are marked.
    PostMessageA(cells, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 75));
    PostMessageA(cells, WM_LBUTTONUP, 0, MAKELPARAM(20, 75));
    program.Settle(grid);
    wchar_t item[32] = {};
    SendMessageW(rate, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
    ASSERT_STREQ(item, L"1000 *");
    ASSERT_EQ(grid.Cell(form, 2, 3), "Default");

    ASSERT_NE(SendMessageA(rate, CB_SETCURSEL, 1, 0), CB_ERR);
    PostMessageA(GetParent(rate), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(rate), CBN_SELCHANGE), reinterpret_cast<LPARAM>(rate));
    ASSERT_TRUE(WaitFor([&] { return !program.Boxes().empty(); }, 10000));
    EXPECT_EQ(program.Boxes().front().caption, " Information");
    PostMessageA(form, WM_DEVICECHANGE, 7, 0);
    Pump(2000);
    std::vector<Box> asked = AnswerUntil(program, [&] { return grid.Cell(form, 2, 3) == "1000"; }, 15000);
    program.Settle(grid);
    EXPECT_EQ(asked.size(), 1u) << Describe(asked);
    EXPECT_EQ(grid.Cell(form, 2, 3), "1000");
    EXPECT_EQ(SendMessageA(rate, CB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(IsWindow(form)) << "the program is still there";
}

// ---- the real setup.exe and KW64.EXE ----

const char* const ServiceName = "lentrix";

std::string WindowsDirectory()
{
    char dir[MAX_PATH] = {};
    GetWindowsDirectoryA(dir, MAX_PATH);
    return dir;
}

std::string StageFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "lentrix setup stage";
}

DWORD ServiceState() { return winetest::ServiceState(ServiceName); }

std::string NativeDriverFile() { return WindowsDirectory() + "\\Sysnative\\drivers\\lentrix.sys"; }
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }


const char* const kStaged[] = {"setup.exe", "KW64.EXE", "lentrix.sys", "lentrix.inf", "lentrix_as.inf", "lentrixU.inf"};

class RealSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("LENTRIX_SETUP_EXE").empty());
        ASSERT_FALSE(Env("LENTRIX_KW64_EXE").empty());
        CleanUp();
        ASSERT_EQ(ServiceState(), 0u) << "a leftover service could not be removed";
        std::string folder = StageFolder();
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder << " error " << GetLastError();
        std::string inf = Env("LENTRIX_SOURCE_DIR") + "\\inf\\";
        const std::vector<std::string> sources = {Env("LENTRIX_SETUP_EXE"), Env("LENTRIX_KW64_EXE"), Env("LENTRIX_SYS"),
                                                  inf + "lentrix.inf",      inf + "lentrix_as.inf",   inf + "lentrixU.inf"};
        for (size_t i = 0; i < sources.size(); ++i)
            ASSERT_TRUE(CopyFileA(sources[i].c_str(), (folder + "\\" + kStaged[i]).c_str(), FALSE)) << sources[i];
    }
    void TearDown() override { CleanUp(); }
    static void CleanUp()
    {
        winetest::RemoveService(ServiceName);
        DeleteFileA(NativeDriverFile().c_str());
        for (const char* name : kStaged) DeleteFileA((StageFolder() + "\\" + name).c_str());
        RemoveDirectoryA(StageFolder().c_str());
    }
};

// Where Wine allows it: setup.exe (32-bit, so under WOW64) starts the 64-bit KW64.EXE beside it
// with the INF file's full path, and Wine's shell installs the service and its file; after a
// right-button release the same button removes both with lentrixU.inf.
TEST_F(RealSetup, InstallServiceInstallsThroughTheHelperAndUninstallRemoves)
{
    // Which INF file setup.exe picks: Windows 8.1 (NT 6.3) and later, by the shared data page.
    const DWORD major = *reinterpret_cast<const volatile DWORD*>(0x7FFE026C);
    const DWORD minor = *reinterpret_cast<const volatile DWORD*>(0x7FFE0270);
    std::cout << "[ INFO     ] Wine reports NT " << major << "." << minor << ": setup.exe installs "
              << (major > 6 || (major == 6 && minor >= 3) ? "lentrix_as.inf" : "lentrix.inf") << "\n";
    Program program(StageFolder() + "\\setup.exe", StageFolder(), "mice 0");
    ASSERT_NE(program.Window(), nullptr);
    HWND install = program.Control("Button", "Install Service");
    ASSERT_NE(install, nullptr);
    Click(install);
    ASSERT_TRUE(WaitFor([] { return ServiceState() != 0 && Exists(NativeDriverFile()); }, 60000))
        << "service state " << ServiceState() << ", file " << Exists(NativeDriverFile()) << Describe(program.Boxes());
    EXPECT_EQ(Describe(program.Boxes()), "");
    TServiceConfig config = GetServiceConfig(ServiceName);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_KERNEL_DRIVER));
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_DEMAND_START));
    EXPECT_EQ(GetDriverFileVersion(GetServiceImagePath(ServiceName)), "1.2.0.12");
    EXPECT_TRUE(TestServiceLoad(ServiceName, true)) << "last error " << GetLastError();
    EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_STOPPED; }, 30000)) << "state " << ServiceState();

    PostMessageA(install, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    PostMessageA(install, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(WaitFor([&] { return WindowText(install) == "UnInstall Service"; }, 5000)) << WindowText(install);
    Click(install);
    EXPECT_TRUE(WaitFor([] { return ServiceState() == 0 && !Exists(NativeDriverFile()); }, 60000))
        << "service state " << ServiceState() << ", file " << Exists(NativeDriverFile());
    EXPECT_EQ(Describe(program.Boxes()), "");
}

}  // namespace
