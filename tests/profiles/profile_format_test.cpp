// The profile format as written down in sim/PROFILES.md: every example of the page loads, the
// page shows every section, the default PC and the fixture profiles load, and what the readers
// derive where a profile leaves a field out.
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/system/system.h"
#include "sim/profile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the file in binary mode, so the bytes arrive as they are on disk. A file that cannot be
// opened gives an empty string and no error; for the page this shows up as a missing set of
// examples.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Example {
    int line;  // of the opening fence
    std::string text;
};

// The ```json blocks of a Markdown page.
std::vector<Example> JsonBlocks(const std::string& page)
{
    std::vector<Example> blocks;
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    // The counter starts at 1 and advances with every line read, so the number stored with a block
    // is the line an editor shows. A fence counts only when it is the whole line: a block tagged
    // with another language is passed over. The fences themselves stay out of the text, and a
    // block without a closing fence runs to the end of the page.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!inside && line == "```json") {
            inside = true;
            blocks.push_back(Example{number, ""});
        } else if (inside && line == "```") {
            inside = false;
        } else if (inside) {
            blocks.back().text += line + "\n";
        }
    }
    return blocks;
}

const std::filesystem::path kSource = LENTRIX_SOURCE_DIR;

TEST(ProfileFormat, EveryExampleOfThePageLoadsAndEverySectionHasOne)
{
    std::string page = ReadText(kSource / "sim" / "PROFILES.md");
    std::vector<Example> examples = JsonBlocks(page);
    ASSERT_FALSE(examples.empty()) << "sim/PROFILES.md has no ```json examples";
    std::set<std::string> shown;
    for (const auto& example : examples) {
        // A bad example is reported with its line and the loop goes on, so one run names all of
        // them. Its sections are not counted as shown.
        try {
            sim::LoadProfileText(example.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "sim/PROFILES.md:" << example.line << ": " << e.what();
            continue;
        }
        // The text is parsed a second time because only the top-level keys are wanted here, which
        // are the names of the sections.
        nlohmann::json profile = nlohmann::json::parse(example.text);
        for (const auto& item : profile.items()) shown.insert(item.key());
    }
    // The set holds a key once however many examples use it, so the count is 0 or 1.
    for (const auto& section : sim::ProfileSections()) EXPECT_EQ(shown.count(section), 1u) << "no example of \"" << section << "\"";
}

TEST(ProfileFormat, DefaultPcAndEveryFixtureProfileLoad)
{
    EXPECT_NO_THROW(sim::LoadDefaultProfile());
    // Catches a load that does not throw but builds next to nothing.
    EXPECT_GT(sim::machine().Part<sim::DeviceTree>().Order().size(), 20u);
    std::vector<std::filesystem::path> fixtures;
    // Takes in all .json files below the tests directory at any depth, so a file of that extension
    // placed there has to be a loadable profile.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "tests"))
        if (entry.path().extension() == ".json") fixtures.push_back(entry.path());
    ASSERT_FALSE(fixtures.empty());
    for (const auto& path : fixtures) EXPECT_NO_THROW(sim::LoadProfile(path.string())) << path;
}

TEST(ProfileFormat, AFailedLoadLeavesAnEmptyMachine)
{
    sim::LoadDefaultProfile();
    // The service is well formed and the error is in the devices, where the port count is a
    // string. With the default PC loaded just before, the checks below catch leftovers of the old
    // machine as well as a half-applied new one.
    EXPECT_THROW(sim::LoadProfileText(R"({"services": [{"name": "x"}], "devices": {"controllers": [{"rootHub": {"ports": "4"}}]}})"),
                 sim::ProfileError);
    // One devnode remains even on an empty machine.
    EXPECT_EQ(sim::machine().Part<sim::DeviceTree>().Order().size(), 1u);
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("x"), nullptr);
}

// The endpoint addresses of the first settings of a device's configuration, in order.
std::vector<int> EndpointAddresses(const std::string& instanceIdPrefix)
{
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    std::vector<int> addresses;
    for (DEVINST dn : tree.Order()) {
        const sim::DevNode& node = *tree.Find(dn);
        // Devnodes that carry no USB data have no pipes to ask for and are skipped, even when the
        // prefix matches.
        if (node.instanceId.compare(0, instanceIdPrefix.size(), instanceIdPrefix) != 0 || !node.usb) continue;
        for (const auto& pipe : node.usb->OpenPipes()) addresses.push_back(pipe.descriptor[2]);
    }
    return addresses;
}

TEST(ProfileFormat, EndpointsWithoutAnAddressTakeTheNextFreeInEndpoint)
{
    sim::LoadProfileText(R"({"devices": {"controllers": [{"rootHub": {"devices": [
        {"port": 1, "vid": "0001", "pid": "0001", "functions": [
            {"kind": "keyboard", "endpoints": [{}, {"address": 129}]},
            {"kind": "mouse", "endpoints": [{}], "alternates": [{"endpoints": [{}]}]}]}]}}]}})");
    // Address 129 is 0x81 and is taken by the second keyboard endpoint. The first one, though it
    // comes earlier in the profile, therefore gets 0x82, and the mouse gets 0x83. The endpoint of
    // the mouse's alternate setting is not among the open pipes.
    EXPECT_EQ(EndpointAddresses("USB\\VID_0001&PID_0001\\"), (std::vector<int>{0x82, 0x81, 0x83}));
}

TEST(ProfileFormat, IdsComeInUpperCaseAndFromAGivenDeviceDescriptor)
{
    // The first device has lower-case IDs that must come out in upper case, while the serial
    // number keeps its case. The second has no vid or pid: they come from the descriptor, whose
    // words are little-endian, so 5e 04 reads as 045E, 8e 02 as 028E and 14 01 as revision 0114.
    sim::LoadProfileText(R"({"devices": {"controllers": [{"rootHub": {"devices": [
        {"port": 1, "vid": "046d", "pid": "c077", "serial": "s1"},
        {"port": 2, "serial": "s2", "deviceDescriptor": "12 01 00 02 00 00 00 40 5e 04 8e 02 14 01 01 02 03 01"}]}}]}})");
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    EXPECT_NE(tree.FindById("USB\\VID_046D&PID_C077\\s1"), nullptr);
    sim::DevNode* pad = tree.FindById("USB\\VID_045E&PID_028E\\s2");
    ASSERT_NE(pad, nullptr);
    auto ids = tree.Property(*pad, SPDRP_HARDWAREID);
    ASSERT_TRUE(ids.has_value());
    // The first hardware ID is the most specific one, with the revision.
    EXPECT_EQ(sim::SplitMultiString(ids->data).front(), "USB\\VID_045E&PID_028E&REV_0114");
}

}  // namespace
