// The simulated PC's raw input calls check their arguments as user32 does and fail with its
// errors; the reports a moved device sends follow its interval.
#include "tests/ratecheck/fixture.h"

namespace {

class RawInputTest : public RateCheckTest {
public:
    void SetUp() override
    {
        RateCheckTest::SetUp();
        window = sim::RegisterTopLevelWindow([this](HWND, UINT message, WPARAM, LPARAM lParam) {
            if (message == WM_INPUT) inputs.push_back(reinterpret_cast<HRAWINPUT>(lParam));
        });
    }
    void TearDown() override
    {
        sim::UnregisterTopLevelWindow(window);
        RateCheckTest::TearDown();
    }
    BOOL Register(USHORT page, USHORT usage, DWORD flags, HWND target, UINT size = sizeof(RAWINPUTDEVICE))
    {
        RAWINPUTDEVICE d{page, usage, flags, target};
        return os::RegisterRawInputDevices(&d, 1, size);
    }
    HWND window = nullptr;
    std::vector<HRAWINPUT> inputs;
};

}  // namespace

TEST_F(RawInputTest, RegistrationArgumentsAreCheckedAsUser32Does)
{
    struct Case {
        const char* what;
        USHORT page, usage;
        DWORD flags;
        bool withWindow;
        UINT size;
        DWORD error;
    } cases[] = {
        {"a wrong cbSize", 1, 2, RIDEV_INPUTSINK, true, sizeof(RAWINPUTDEVICE) - 1, ERROR_INVALID_PARAMETER},
        {"input sink without a window", 1, 2, RIDEV_INPUTSINK, false, sizeof(RAWINPUTDEVICE), ERROR_INVALID_PARAMETER},
        {"removal naming a window", 1, 2, RIDEV_REMOVE, true, sizeof(RAWINPUTDEVICE), ERROR_INVALID_PARAMETER},
        {"page only with a usage", 0xFF00, 1, RIDEV_PAGEONLY, true, sizeof(RAWINPUTDEVICE), ERROR_INVALID_PARAMETER},
        {"an unknown flag", 1, 2, 0x80000000u, true, sizeof(RAWINPUTDEVICE), ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        sim::SetLastError(0);
        EXPECT_FALSE(Register(c.page, c.usage, c.flags, c.withWindow ? window : nullptr, c.size)) << c.what;
        EXPECT_EQ(sim::GetLastError(), c.error) << c.what;
    }
    EXPECT_FALSE(Register(1, 2, RIDEV_INPUTSINK, reinterpret_cast<HWND>(0x7770)));
    EXPECT_EQ(sim::GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(os::RegisterRawInputDevices(nullptr, 1, sizeof(RAWINPUTDEVICE)));
    EXPECT_EQ(sim::GetLastError(), ERROR_INVALID_PARAMETER);
    // None of the refused ones took effect.
    Move(kMouse);
    Wait(100);
    EXPECT_TRUE(inputs.empty());
}

TEST_F(RawInputTest, ReportsGoToTheRegisteredUsageOnly)
{
    ASSERT_TRUE(Register(1, 2, RIDEV_INPUTSINK, window));
    Move(kMouse);
    Move(kLowSpeedKeyboard);
    Wait(100);
    ASSERT_EQ(inputs.size(), 10u);  // the mouse's, every 10 ms; the keyboard is not registered
    RAWINPUT input;
    UINT size = sizeof input;
    ASSERT_NE(os::GetRawInputData(inputs.back(), RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)), UINT(-1));
    EXPECT_EQ(input.header.dwType, RIM_TYPEMOUSE);
    EXPECT_EQ(input.data.mouse.lLastX, 1);
    char name[256];
    UINT chars = sizeof name;
    ASSERT_NE(os::GetRawInputDeviceInfoA(input.header.hDevice, RIDI_DEVICENAME, name, &chars), UINT(-1));
    // The mouse collection's interface, leading back to the USB device through the device model.
    TInputDeviceInfo info = DescribeInputDevice(input.header.hDevice);
    EXPECT_EQ(info.InterfaceName, name);
    EXPECT_EQ(info.InstanceId, Id(kMouse));
    EXPECT_EQ(info.MinInterval, 10u);
    EXPECT_EQ(info.Speed, 1u);
    // Removed, nothing more arrives.
    ASSERT_TRUE(Register(1, 2, RIDEV_REMOVE, nullptr));
    Wait(100);
    EXPECT_EQ(inputs.size(), 10u);
}

TEST_F(RawInputTest, ReadingAReportChecksItsArguments)
{
    ASSERT_TRUE(Register(1, 2, RIDEV_INPUTSINK, window));
    Move(kMouse);
    Wait(10);
    ASSERT_EQ(inputs.size(), 1u);
    RAWINPUTHEADER header;
    UINT size = 0;
    EXPECT_EQ(os::GetRawInputData(inputs[0], RID_INPUT, nullptr, &size, sizeof header), 0u);
    EXPECT_EQ(size, sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE));
    size = sizeof header;
    EXPECT_EQ(os::GetRawInputData(inputs[0], RID_INPUT, &header, &size, sizeof header), UINT(-1));
    EXPECT_EQ(sim::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(os::GetRawInputData(inputs[0], RID_HEADER, &header, &size, sizeof header - 1), UINT(-1));
    EXPECT_EQ(sim::GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(os::GetRawInputData(reinterpret_cast<HRAWINPUT>(0x10), RID_HEADER, &header, &size, sizeof header), UINT(-1));
    EXPECT_EQ(sim::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(os::GetRawInputData(inputs[0], RID_HEADER, &header, &size, sizeof header), sizeof header);
    UINT chars = 4;
    char shortName[4];
    EXPECT_EQ(os::GetRawInputDeviceInfoA(header.hDevice, RIDI_DEVICENAME, shortName, &chars), UINT(-1));
    EXPECT_EQ(sim::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_GT(chars, 4u);  // the size it needs, in characters
    EXPECT_EQ(os::GetRawInputDeviceInfoA(reinterpret_cast<HANDLE>(0x5), RIDI_DEVICENAME, nullptr, &chars), UINT(-1));
    EXPECT_EQ(sim::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(RawInputTest, ReportIntervalFollowsSpeedBIntervalAndFirmware)
{
    EXPECT_EQ(sim::ReportInterval(Node("HID\\VID_046D&PID_C077\\").devInst), 10 * 10000);      // full speed, 10
    EXPECT_EQ(sim::ReportInterval(Node("HID\\VID_054C&PID_09CC\\").devInst), 8 * 1250);        // high speed, 4
    EXPECT_EQ(sim::ReportInterval(Node("HID\\VID_046D&PID_C52B&MI_00\\").devInst), 8 * 10000); // its keyboard's endpoint
    EXPECT_EQ(sim::ReportInterval(Node("HID\\VID_046D&PID_C52B&MI_01\\").devInst), 1 * 10000); // its mouse's
    EXPECT_EQ(sim::ReportInterval(Node(kMouse).devInst), 0);                                   // no collection
}
