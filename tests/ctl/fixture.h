// The default simulated PC as lentrixctl finds it: the unpacked package in C:\lentrix, where the
// program runs from as a 64-bit process; each command run through the shared front end, with what
// it printed, and the calls that would have changed the machine counted.
#pragma once

#include "cli/Ctl.h"
#include "setup/SetupSim.h"
#include "sim/system/shell.h"
#include "tests/settings/fixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const char* const kMouseId = "USB\\VID_046D&PID_C077\\5&fd40201&0&1";

struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
    bool changed = false;
};

class CtlPc : public SimulatedPc {
public:
    void SetUp() override
    {
        SimulatedPc::SetUp();
        Boot();
        program.name = "lentrixctl";
        program.is64Bit = true;
        program.usage = "usage: lentrixctl COMMAND\n";
    }
    void TearDown() override
    {
        for (const auto& file : files) std::remove(file.c_str());
        SimulatedPc::TearDown();
    }

    // The machine as it starts: the default PC with the package, the program run from it.
    void Boot()
    {
        CloseSets();
        sim::LoadDefaultProfile();
        setupsim::StagePackage();
        sim::machine().Part<sim::FileSystem>().SetModulePath(std::string(setupsim::PackageFolder) + "\\lentrixctl.exe");
        sim::machine().Part<sim::FileSystem>().process32Bit = false;
    }

    Ran Run(const std::vector<std::string>& args)
    {
        CloseSets();
        std::ostringstream out, err;
        ctl::Result result = ctl::Run(args, program, out, err);
        return Ran{result.exitCode, out.str(), err.str(), result.changed};
    }
    // A command that must succeed.
    std::string Must(const std::vector<std::string>& args)
    {
        Ran ran = Run(args);
        EXPECT_EQ(ran.exit, 0) << args[0] << ": " << ran.err;
        return ran.out;
    }
    nlohmann::json Devices() { return nlohmann::json::parse(Must({"list", "--category", "All", "--json"})); }

    static std::string Id(const std::string& prefix) { return Node(prefix).instanceId; }

    // The calls that change a device's settings, restart a device or install something.
    static unsigned Writes()
    {
        unsigned n = 0;
        for (const char* f : {"RegSetValueExA", "RegDeleteValueA", "SetupDiSetDeviceRegistryPropertyA",
                              "SetupDiCallClassInstaller", "ShellExecuteA", "ShellExecuteExA"})
            n += sim::machine().Calls(f);
        return n;
    }

    static void WithoutAdministrator(bool elevated, bool administrators)
    {
        sim::machine().Part<sim::ProcessToken>() = sim::ProcessToken{elevated, administrators};
    }

    // A file of the host for export and import, removed after the test.
    std::string File(const std::string& name)
    {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (auto& c : test)
            if (c == '/') c = '_';
        std::string path = ::testing::TempDir() + "lentrixctl_" + test + "_" + name;
        files.push_back(path);
        return path;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    ctl::Program program;
    std::vector<std::string> files;
};
