// KW64.EXE with each platform call it makes failing in turn: never a crash, nothing left open,
// and a failed step that it examines ends in one reason and a non-zero exit code.
#include "tests/helper/fixture.h"

#include <map>
#include <set>

namespace {

// The calls of a successful run; those whose failure the helper reports are marked.
const std::map<std::string, bool> kFunctions = {
    {"GetFullPathNameA", true},
    // The helper's own folder, and whether its name survives the code page: without them the
    // file cannot be shown to be the package's.
    {"GetModuleFileNameW", true},
    {"WideCharToMultiByte", true},
    {"MultiByteToWideChar", true},
    {"CreateFileA", true},
    {"CoInitializeEx", false},  // the shell call is made all the same
    {"ShellExecuteA", true},
    {"SetupDiCreateDeviceInfoList", true},
    {"SetupDiOpenDeviceInfoA", true},
    {"CM_Get_DevNode_Status", true},
    {"SetupDiGetDeviceInstanceIdA", false},
    // RestartDevice does not examine the class installer, and neither does the helper.
    {"SetupDiSetClassInstallParamsA", false},
    {"SetupDiCallClassInstaller", false},
};

class HelperFaults : public HelperPc, public ::testing::WithParamInterface<const char*> {
protected:
    void Fresh()
    {
        CloseSets();
        sim::LoadDefaultProfile();
        StagePackage(kPackage);
        Files().currentDirectory = kPackage;
        Files().SetModulePath(std::string(kPackage) + "\\KW64.EXE");
        As64BitProcess();
    }

    std::string CommandLine()
    {
        std::string line = GetParam();
        return line == "U" ? "U " + Node(kMouse).instanceId : line;
    }
};

TEST_P(HelperFaults, EveryNthCallOfEveryFunction)
{
    Fresh();
    ASSERT_EQ(RunHelper(CommandLine()), 0u);
    std::map<std::string, unsigned> calls;
    for (const auto& f : kFunctions) calls[f.first] = sim::machine().Calls(f.first);
    unsigned failures = 0;
    for (const auto& [function, count] : calls) {
        for (unsigned n = 1; n <= count; ++n, ++failures) {
            Fresh();
            sim::machine().FailCall(function, n, ERROR_GEN_FAILURE);
            DWORD exitCode = RunHelper(CommandLine());
            bool reported = kFunctions.at(function);
            EXPECT_EQ(exitCode != 0, reported) << function << " #" << n;
            EXPECT_EQ(Boxes().size(), reported ? 1u : 0u) << function << " #" << n;
            EXPECT_EQ(sim::machine().OpenHandles(), 0u)
                << function << " #" << n << "\n"
                << sim::machine().DescribeOpenHandles();
        }
    }
    EXPECT_GT(failures, 3u) << "the run makes the calls the table names";
}

INSTANTIATE_TEST_SUITE_P(Commands, HelperFaults, ::testing::Values("e install lentrix.inf", "U"));

}  // namespace
