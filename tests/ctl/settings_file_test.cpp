// export and import on the default simulated PC: our file format, a round trip that gives every
// device its settings back, files that import nothing, and the match by VID:PID when asked.
#include "tests/ctl/fixture.h"

namespace {

using nlohmann::json;

class Settings : public CtlPc {
protected:
    void SetUp() override
    {
        CtlPc::SetUp();
        Must({"install"});
        Must({"filter", "on", kMouseId, Id(kGamePad)});
        Must({"rate", "1000", kMouseId});
        Must({"rate", "250", Id(kGamePad)});
        Must({"rate", "1000", Id(kLowSpeedKeyboard), "--yes"});
        file = File("settings.json");
    }
    std::string file;
};

TEST_F(Settings, ExportHoldsEveryDeviceWithAFilterOrARateByInstanceIdAndVidPid)
{
    EXPECT_EQ(Must({"export", file}), "exported the settings of 3 device(s) to " + file + "\n");
    json exported = json::parse(ReadText(file));
    EXPECT_EQ(exported, json::parse(R"json({"format": "lentrix settings", "version": 1, "devices": [
        {"instanceId": "USB\\VID_046D&PID_C077\\5&fd40201&0&1", "vidPid": "046D:C077", "name": "USB Input Device",
         "filter": true, "rate": "1000"},
        {"instanceId": "USB\\VID_054C&PID_09CC\\5&fd40201&0&2", "vidPid": "054C:09CC",
         "name": "USB Input Device", "filter": true, "rate": "250"},
        {"instanceId": "USB\\VID_413C&PID_2113\\5&a25b9026&0&1", "vidPid": "413C:2113",
         "name": "USB Input Device", "filter": false, "rate": "1000"}]})json"))
        << exported.dump(2);
}

TEST_F(Settings, ImportAfterChangesGivesEveryDeviceItsExportedSettingsBack)
{
    Must({"export", file});
    json before = Devices();
    Must({"filter", "off", kMouseId});
    Must({"rate", "0", kMouseId});
    Must({"rate", "8000", Id(kGamePad)});
    Must({"rate", "0", Id(kLowSpeedKeyboard)});
    Must({"filter", "on", Id(kStorage), "--yes"});
    Must({"rate", "500", Id(kStorage)});
    ASSERT_NE(Devices(), before);

    Ran ran = Run({"import", file});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion) << "the keyboard goes back to its overclocked rate: " << ran.err;
    ran = Run({"import", file, "--yes"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "filter on: " + std::string(kMouseId) + "\nrate 1000: " + kMouseId + "\nrate 250: " +
                           Id(kGamePad) + "\nfilter off: " + Id(kStorage) + "\nrate Default: " + Id(kStorage) +
                           "\nrate 1000: " + Id(kLowSpeedKeyboard) + "\n");
    EXPECT_EQ(Devices(), before);
    EXPECT_EQ(Must({"import", file}), "the devices have the settings of " + file + " already\n");
}

struct BrokenCase {
    const char* name;
    const char* text;     // %MOUSE% stands for the mouse's instance ID, JSON-escaped
    const char* message;  // after "lentrixctl: FILE"
};

class Broken : public Settings, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(Broken, FilesImportNothingWithOneLine)
{
    std::string text = GetParam().text;
    size_t at = text.find("%MOUSE%");
    if (at != std::string::npos) text.replace(at, 7, "USB\\\\VID_046D&PID_C077\\\\5&fd40201&0&1");
    WriteText(file, text);
    sim::machine().ResetCalls();
    Ran ran = Run({"import", file, "--yes", "--by-vid-pid"});
    EXPECT_EQ(ran.exit, ctl::ExitFailed);
    EXPECT_EQ(ran.err, "lentrixctl: " + file + GetParam().message + "\n");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Writes(), 0u);
}

#define HEAD R"({"format": "lentrix settings", "version": 1, "devices": )"
INSTANTIATE_TEST_SUITE_P(
    Table, Broken,
    ::testing::Values(
        BrokenCase{"NotJson", "{\"format\": ", " is not a settings file of lentrix: it is not JSON"},
        BrokenCase{"OtherFormat", R"({"format": "lentrix-sim state", "version": 1, "devices": []})",
                   " is not a settings file of lentrix: it has no \"format\": \"lentrix settings\""},
        BrokenCase{"LaterVersion", R"({"format": "lentrix settings", "version": 2, "devices": []})",
                   " is not a settings file of lentrix: its \"version\" is not 1"},
        BrokenCase{"NoDevices", R"({"format": "lentrix settings", "version": 1})",
                   " is not a settings file of lentrix: it has no \"devices\" list"},
        BrokenCase{"UnknownField", HEAD R"([{"instanceId": "%MOUSE%", "filter": true, "rate": "1000", "Rate": "1"}]})",
                   " is not a settings file of lentrix: devices[0].Rate is not a field of a device"},
        BrokenCase{"FilterNotABoolean", HEAD R"([{"instanceId": "%MOUSE%", "filter": "yes", "rate": "1000"}]})",
                   " is not a settings file of lentrix: devices[0].filter is not true or false"},
        BrokenCase{"NoRate", HEAD R"([{"instanceId": "%MOUSE%", "filter": true}]})",
                   " is not a settings file of lentrix: devices[0] has no \"rate\""},
        BrokenCase{"BadVidPid", HEAD R"([{"instanceId": "%MOUSE%", "vidPid": "046D", "filter": true, "rate": "1000"}]})",
                   " is not a settings file of lentrix: devices[0].vidPid \"046D\" is not VID:PID (such as 046D:C077)"},
        BrokenCase{"RateOfAnotherSpeed", HEAD R"([{"instanceId": "%MOUSE%", "filter": true, "rate": "8000"}]})",
                   ": devices[0]: \"8000\" is no rate of USB\\VID_046D&PID_C077\\5&fd40201&0&1 at its speed"},
        BrokenCase{"RowInsteadOfARate", HEAD R"([{"instanceId": "%MOUSE%", "filter": true, "rate": "1"}]})",
                   ": devices[0]: \"1\" is no rate of USB\\VID_046D&PID_C077\\5&fd40201&0&1 at its speed"},
        BrokenCase{"TwoEntriesForOneDevice",
                   HEAD R"([{"instanceId": "%MOUSE%", "filter": true, "rate": "1000"},
                            {"instanceId": "usb\\vid_046d&pid_c077\\5&fd40201&0&1", "filter": false, "rate": "500"}]})",
                   ": devices[0] and devices[1] both name USB\\VID_046D&PID_C077\\5&fd40201&0&1"},
        BrokenCase{"DeviceNotHereWithoutVidPid",
                   HEAD R"([{"instanceId": "USB\\VID_1234&PID_5678\\1", "filter": true, "rate": "1000"}]})",
                   ": devices[0]: no USB device of this PC has the instance ID USB\\VID_1234&PID_5678\\1, and the "
                   "entry has no VID:PID"},
        BrokenCase{"NoDeviceOfTheVidPid",
                   HEAD R"([{"instanceId": "USB\\VID_1234&PID_5678\\1", "vidPid": "1234:5678", "filter": true,
                             "rate": "1000"}]})",
                   ": devices[0]: no USB device of this PC has the instance ID USB\\VID_1234&PID_5678\\1, nor a "
                   "device of 1234:5678 that no other entry names"},
        BrokenCase{"TwoEntriesForTheOneDeviceOfAVidPid",
                   HEAD R"([{"instanceId": "USB\\VID_046D&PID_C077\\7", "vidPid": "046D:C077", "filter": true,
                             "rate": "1000"},
                            {"instanceId": "USB\\VID_046D&PID_C077\\8", "vidPid": "046D:C077", "filter": true,
                             "rate": "500"}]})",
                   ": devices[0]: no USB device of this PC has the instance ID USB\\VID_046D&PID_C077\\7: 1 device(s) "
                   "of 046D:C077 for 2 entries, which cannot be told apart"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });
#undef HEAD

// The mouse came back on another port: its instance ID changed, its VID:PID did not.
TEST_F(Settings, ADeviceWithAnotherInstanceIdIsFoundByItsVidPidOnlyWhenAsked)
{
    Must({"export", file});
    std::string text = ReadText(file);
    const std::string old = "5&fd40201&0&1";
    text.replace(text.find(old), old.size(), "5&fd40201&0&4");
    WriteText(file, text);
    Must({"filter", "off", kMouseId});
    Must({"rate", "0", kMouseId});
    sim::machine().ResetCalls();

    Ran ran = Run({"import", file, "--yes"});
    EXPECT_EQ(ran.exit, ctl::ExitFailed);
    EXPECT_EQ(ran.err, "lentrixctl: " + file + ": devices[0]: no USB device of this PC has the instance ID "
                       "USB\\VID_046D&PID_C077\\5&fd40201&0&4 (--by-vid-pid finds a device of the same VID:PID)\n");
    EXPECT_EQ(Writes(), 0u);

    ran = Run({"import", file, "--by-vid-pid", "--yes"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "filter on: " + std::string(kMouseId) + "\nrate 1000: " + kMouseId + "\n");
}

TEST_F(Settings, ImportAsksTheChecksQuestionsBeforeItWritesAnything)
{
    json settings = {{"format", "lentrix settings"},
                     {"version", 1},
                     {"devices", {{{"instanceId", Id(kProblem)}, {"filter", true}, {"rate", "Default"}}}}};
    WriteText(file, settings.dump());
    sim::machine().ResetCalls();
    Ran ran = Run({"import", file});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion) << ran.err;
    EXPECT_EQ(ran.err, "lentrixctl: " + Id(kProblem) +
                           ": It is not good idea to set up filter for device with problem, continue Setup?\n"
                           "lentrixctl: nothing was changed: the question above needs an answer (--yes answers Yes)\n");
    EXPECT_EQ(Writes(), 0u);
    EXPECT_TRUE(LowerFilters(kMouse)) << "the mouse that the file does not name keeps its filter for now";
}

}  // namespace
