// The window on the simulated PC through the headless backend: made as the program body makes
// it (from a command line, on a screen of a pixel density), shown, then clicked and painted.
#pragma once

#include "setup/SetupF.h"
#include "tests/settings/fixture.h"
#include "ui/headless/Headless.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const TRect& r, std::ostream* os)
{
    *os << "(" << r.Left << "," << r.Top << " " << r.Width() << "x" << r.Height() << ")";
}
inline void PrintTo(const TSize& s, std::ostream* os) { *os << s.cx << "x" << s.cy; }

class WindowTest : public SimulatedPc {
public:
    void SetUp() override
    {
        SimulatedPc::SetUp();
        headless::Reset();
        // The program carries its logo, as setup.exe does.
        headless::SetProgramResource("QMPNG", LogoFile());
    }
    void TearDown() override
    {
        Application->DestroyForms();
        frmSetup = nullptr;
        EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
        SimulatedPc::TearDown();
    }

    // The window as the program makes it, before it is shown: the arguments after the program's
    // name; with `prefetch`, the logo is started on its thread first, as the program body does.
    TfrmSetup& Create(const std::string& arguments = "", int pixelsPerInch = 96, bool prefetch = false)
    {
        sim::machine().Part<sim::CommandLine>().text = "\"C:\\lentrix\\setup.exe\" " + arguments;
        headless::SetScreenPixelsPerInch(pixelsPerInch);
        if (prefetch) PrefetchLogo();
        Application->Initialize();
        Application->SetTitle("LENTRIX Setup");
        Application->CreateForm(frmSetup);
        return *frmSetup;
    }
    TfrmSetup& Open(const std::string& arguments = "", int pixelsPerInch = 96, bool prefetch = false)
    {
        TfrmSetup& frm = Create(arguments, pixelsPerInch, prefetch);
        frm.Show();
        return frm;
    }

    static std::vector<sim::ShownMessageBox>& Boxes() { return sim::machine().Part<sim::MessageBoxes>().shown; }

    static void SetVersion(DWORD major, DWORD minor, DWORD ntMajor, DWORD ntMinor, DWORD platform = VER_PLATFORM_WIN32_NT)
    {
        auto& v = sim::machine().Part<sim::OsVersion>();
        v.major = major;
        v.minor = minor;
        v.ntMajor = ntMajor;
        v.ntMinor = ntMinor;
        v.platformId = platform;
    }

    // The texts a paint drew into the cell, joined.
    static std::string CellText(const headless::Recording& paint, TDrawGrid& grid, int col, int row)
    {
        std::string text;
        for (const auto* op : paint.TextsIn(grid.CellRect(col, row))) text += op->text;
        return text;
    }

    // The row's texts, column by column.
    static std::vector<std::string> RowTexts(TDrawGrid& grid, int row)
    {
        headless::Recording paint = headless::Paint(grid);
        std::vector<std::string> texts;
        for (int c = 0; c < grid.ColCount(); ++c) texts.push_back(CellText(paint, grid, c, row));
        return texts;
    }

    static std::vector<std::string> Items(const TComboBox& combo) { return combo.Items.Items(); }

    // setup/resources/logo.png, read once.
    static const std::vector<uint8_t>& LogoFile()
    {
        static const std::vector<uint8_t> bytes = [] {
            std::ifstream file(LENTRIX_LOGO, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }();
        return bytes;
    }
};
