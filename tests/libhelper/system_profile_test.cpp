// Machine profiles describe installed services and driver files with their version resources.
#include "fixture.h"

#include "sim/profile.h"

#include <stdexcept>

namespace {

using SystemProfile = LibHelperTest;

TEST_F(SystemProfile, ServicesAndFilesSectionsMakeTheMachine)
{
    sim::ApplyProfile(nlohmann::json::parse(R"json({
        "services": [
            {"name": "lentrix", "type": "kernel", "start": "demand",
             "image": "\\SystemRoot\\System32\\drivers\\lentrix.sys", "startError": 577},
            {"name": "USBXHCI", "start": 3, "image": "\\SystemRoot\\System32\\drivers\\USBXHCI.SYS",
             "state": "running"}
        ],
        "files": [
            {"path": "C:\\Windows\\System32\\drivers\\lentrix.sys",
             "version": {"fileVersion": "1.2.0.12", "translations": [[0, 1200]],
                         "strings": {"000004b0": {"FileVersion": "1.2.0.12"}}}},
            {"path": "C:\\Windows\\System32\\drivers\\USBXHCI.SYS", "version": "10.0.19041.1"},
            {"path": "C:\\Windows\\System32\\drivers\\old.drv", "format": "image16", "version": "4.10"},
            {"path": "C:\\Windows\\System32\\drivers\\hidusb.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)"},
            {"path": "C:\\Tools", "directory": true}
        ]
    })json"));
    EXPECT_TRUE(IsServiceEnabled("lentrix"));
    EXPECT_FALSE(TestServiceLoad("lentrix", true));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_IMAGE_HASH);
    EXPECT_TRUE(TestServiceLoad("USBXHCI", true));
    EXPECT_EQ(GetDriverFileVersion(GetServiceImagePath("lentrix")), "1.2.0.12");
    EXPECT_EQ(GetDriverFileVersion(GetServiceImagePath("USBXHCI")), "10.0.19041.1");
    EXPECT_EQ(GetDriverFileVersion("old.drv"), "4.10");
    EXPECT_EQ(GetDriverFileVersion("hidusb.sys"), "10.0.19041.1 (WinBuild.160101.0800)") << "the text after the numbers too";
    EXPECT_TRUE(os::SetCurrentDirectoryA("C:\\Tools"));
    EXPECT_TRUE(NoOpenHandles());
}

TEST_F(SystemProfile, UnknownNamesAreRefused)
{
    // An unknown word must stop the profile from loading, so that a misspelt one cannot quietly
    // describe a different machine.
    EXPECT_THROW(sim::ApplyProfile(nlohmann::json::parse(R"({"services": [{"name": "x", "start": "sometimes"}]})")),
                 std::runtime_error);
    EXPECT_THROW(sim::ApplyProfile(nlohmann::json::parse(R"({"files": [{"path": "C:\\x", "format": "elf"}]})")),
                 std::runtime_error);
}

}  // namespace
