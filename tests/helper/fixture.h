// The default simulated PC (64-bit Windows, the test process a 32-bit one under WOW64, as
// setup.exe) with the unpacked package in a folder whose path holds a blank: KW64.EXE,
// lentrix.sys and the three real INF files of inf/, read at test time. The test process is
// setup.exe there, and the folder is the current directory, as when it is started from Explorer.
#pragma once

#include "helper/Helper.h"
#include "setup/LibHelper.h"
#include "sim/system/shell.h"
#include "tests/settings/fixture.h"

#include <cctype>
#include <fstream>
#include <sstream>

inline const char* const kPackage = "C:\\Program Files\\LENTRIX";

class HelperPc : public SimulatedPc {
public:
    void SetUp() override
    {
        SimulatedPc::SetUp();
        StagePackage(kPackage);
        Files().currentDirectory = kPackage;
        Files().SetModulePath(std::string(kPackage) + "\\setup.exe");
    }

    static sim::FileSystem& Files() { return sim::machine().Part<sim::FileSystem>(); }
    static sim::Services& Services() { return sim::machine().Part<sim::Services>(); }
    static std::vector<sim::ShellCall>& ShellCalls() { return sim::machine().Part<sim::Shell>().calls; }
    static std::vector<sim::ShownMessageBox>& Boxes() { return sim::machine().Part<sim::MessageBoxes>().shown; }

    static std::string InfText(const std::string& name)
    {
        std::ifstream in(std::string(LENTRIX_INF_DIR) + "/" + name, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read inf/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void AddTextFile(const std::string& path, const std::string& text)
    {
        sim::FileEntry entry;
        entry.format = sim::FileEntry::Format::Data;
        entry.data.assign(text.begin(), text.end());
        Files().AddFile(path, entry);
    }

    // What the package holds: the programs as images with their versions, the INF files as text.
    static void StagePackage(const std::string& folder)
    {
        Files().AddVersionedFile(folder + "\\KW64.EXE", sim::SimpleVersion("1.2.0.12", 0, 0x04B0));
        Files().AddVersionedFile(folder + "\\setup.exe", sim::SimpleVersion("1.2.0.12", 0, 0x04B0));
        Files().AddVersionedFile(folder + "\\lentrix.sys", sim::SimpleVersion("1.2.0.12", 0, 0x04B0));
        for (const char* inf : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"})
            AddTextFile(folder + "\\" + inf, InfText(inf));
    }

    // The calling process as a 64-bit one (KW64.EXE itself), or as 32-bit setup.exe.
    static void As64BitProcess() { Files().process32Bit = false; }
    static void As32BitWindows() { sim::machine().Part<sim::OsVersion>().is64Bit = false; }

    // The file system as it is, without the calling process's redirection.
    static bool HasFile(const std::string& path)
    {
        std::string key = Files().Absolute(path);
        for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return Files().files.count(key) != 0;
    }
    static std::string Drivers() { return Files().windowsDirectory + "\\System32\\drivers\\lentrix.sys"; }
    static std::string Wow64Drivers() { return Files().windowsDirectory + "\\SysWOW64\\drivers\\lentrix.sys"; }
};
