// The window's commands on the simulated PC through the headless backend: the default PC (64-bit
// Windows 10, this a 32-bit program under WOW64, as setup.exe) with the unpacked package, real
// INF files included, in a folder whose path holds a blank; the program is setup.exe there and
// the folder is the current directory, as when it is started from Explorer. KW64.EXE runs
// in-process when the simulated shell starts it.
#pragma once

#include "tests/helper/fixture.h"
#include "tests/window/fixture.h"

#include "sim/pnp/pnp.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Message box styles, as the questions and notes use them.
constexpr UINT kWarningQuestion = 0x134;      // MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2
constexpr UINT kInformationQuestion = 0x144;  // MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2
constexpr UINT kOverclockQuestion = 0x44;     // MB_YESNO | MB_ICONINFORMATION
constexpr UINT kWarningNote = 0x30;           // MB_OK | MB_ICONWARNING
constexpr UINT kErrorNote = 0x10;             // MB_OK | MB_ICONERROR

class CommandTest : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        StageIn(kPackage);
    }
    void TearDown() override
    {
        EXPECT_TRUE(sim::KernelViolations().empty()) << sim::KernelViolations().front();
        sim::machine().Part<sim::Clipboard>().Clear();  // its blocks belong to it, not to a leak
        WindowTest::TearDown();
    }

    // The package in the folder, setup.exe there the program, the folder the current directory.
    static void StageIn(const std::string& folder)
    {
        HelperPc::StagePackage(folder);
        HelperPc::Files().currentDirectory = folder;
        HelperPc::Files().SetModulePath(folder + "\\setup.exe");
    }

    // The PC of the report's cases (report_pc.json).
    static std::string ReportProfile()
    {
        std::ifstream in(std::string(LENTRIX_COMMANDS_DIR) + "/report_pc.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static sim::FileSystem& Files() { return HelperPc::Files(); }
    static std::vector<sim::ShellCall>& ShellCalls() { return HelperPc::ShellCalls(); }
    static void Answer(std::vector<int> answers)
    {
        auto& scripted = sim::machine().Part<sim::MessageBoxes>().answers;
        scripted.assign(answers.begin(), answers.end());
    }

    // The Windows the machine runs, as its version calls and WOW64 report it.
    static void RunOn(bool is64Bit, DWORD ntMajor, DWORD ntMinor)
    {
        // Windows 8.1 and later report 6.2 to a program that does not name them in its manifest.
        bool reports62 = ntMajor > 6 || (ntMajor == 6 && ntMinor >= 2);
        SetVersion(reports62 ? 6 : ntMajor, reports62 ? 2 : ntMinor, ntMajor, ntMinor);
        sim::machine().Part<sim::OsVersion>().is64Bit = is64Bit;
    }

    // The grid's row of the device clicked, so that it is the selected one.
    static void Select(TfrmSetup& frm, const std::string& prefix)
    {
        for (int i = 0; i < frm.FDeviceCount; ++i)
            if (frm.DeviceAt(i)->InstanceId == Node(prefix).instanceId) {
                ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 0, i + 1));
                ASSERT_EQ(frm.SelectedDevice()->InstanceId, Node(prefix).instanceId);
                return;
            }
        FAIL() << "no row for " << prefix;
    }

    static std::vector<bool> DeviceControlsEnabled(TfrmSetup& frm)
    {
        return {frm.dgDevices->Enabled(), frm.cbFilter->Enabled(), frm.cbRate->Enabled(), frm.btnApply->Enabled(),
                frm.btnCopyID->Enabled()};
    }

    // The clipboard's text in one format, without its terminating zero.
    static std::string ClipboardText()
    {
        std::vector<BYTE> data = sim::machine().Part<sim::Clipboard>().Data(CF_TEXT);
        return std::string(data.begin(), data.end() - (data.empty() ? 0 : 1));
    }
};
