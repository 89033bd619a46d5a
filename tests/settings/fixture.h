// A simulated PC from a profile, records of its devices by instance-ID prefix, and the registry
// data behind the filter settings, read and written directly.
#pragma once

#include "setup/DevInfo.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/system/system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Devices of the built-in PC.
inline const char* const kMouse = "USB\\VID_046D&PID_C077\\";            // full speed, interrupt bInterval 10
// The closing backslash matters in these prefixes: it keeps the one of a composite device from
// matching its functions, whose IDs go on with &MI_ at that place.
inline const char* const kGamePad = "USB\\VID_054C&PID_09CC\\";          // high speed, bInterval 4 and 4
inline const char* const kComposite = "USB\\VID_046D&PID_C52B\\";        // full speed, keyboard 8 and mouse 1
inline const char* const kCompositeMouse = "USB\\VID_046D&PID_C52B&MI_01\\";  // below a composite: no speed
inline const char* const kStorage = "USB\\VID_04E8&PID_4001\\";
inline const char* const kProblem = "USB\\VID_0000&PID_0002\\";
inline const char* const kHub = "USB\\VID_05E3&PID_0608\\";
inline const char* const kLowSpeedKeyboard = "USB\\VID_413C&PID_2113\\";
inline const char* const kNoAddress = "USB\\VID_1A86&PID_E026\\";

// The records made here work on the two device information sets of the fixture, so sets and
// records are created and released together. A derived fixture that overrides TearDown has to call
// this one, or the sets stay open.
class SimulatedPc : public ::testing::Test {
public:
    // Loaded anew for each test, so changes to registry, services or devices do not carry over.
    void SetUp() override { sim::LoadDefaultProfile(); }
    void TearDown() override { CloseSets(); }

    // Records and sets are closed first, because they were opened on the machine that the load
    // replaces. References from Device must not be used after this.
    void Load(const std::string& json)
    {
        CloseSets();
        sim::LoadProfileText(json);
    }

    static sim::DeviceTree& Tree() { return sim::machine().Part<sim::DeviceTree>(); }

    // Gives the first match in enumeration order. A prefix that matches nothing throws, which
    // fails the test at once instead of handing out a null pointer.
    static sim::DevNode& Node(const std::string& prefix)
    {
        for (DEVINST dn : Tree().Order()) {
            sim::DevNode* node = Tree().Find(dn);
            if (node->instanceId.compare(0, prefix.size(), prefix) == 0) return *node;
        }
        throw std::runtime_error("no devnode " + prefix);
    }

    // A record of the device, as a device list would make it.
    TDevice& Device(const std::string& prefix)
    {
        // Both sets are made on first use. Testing one handle is enough, since the two are created
        // and reset together.
        if (enumSet == INVALID_HANDLE_VALUE) {
            enumSet = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
            lookupSet = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
        }
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof data);
        // SetupAPI checks the size field, so it must be set before the call.
        data.cbSize = sizeof data;
        if (!os::SetupDiOpenDeviceInfoA(enumSet, Node(prefix).instanceId.c_str(), nullptr, 0, &data))
            throw std::runtime_error("cannot open " + prefix);
        // Held by pointer so that references given out earlier stay valid when the vector grows. A
        // second call for the same device makes another record and does not return the first.
        records.push_back(std::make_unique<TDevice>(enumSet, data, lookupSet));
        return *records.back();
    }

    // Records go before the sets they use. Resetting the handles makes a second call harmless and
    // lets Device start over with new sets.
    void CloseSets()
    {
        records.clear();
        if (enumSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(enumSet);
        if (lookupSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(lookupSet);
        enumSet = lookupSet = INVALID_HANDLE_VALUE;
    }

    static std::shared_ptr<sim::RegKey> DriverKey(const std::string& prefix)
    {
        auto driver = Tree().Property(Node(prefix), SPDRP_DRIVER);
        if (!driver) return nullptr;
        // The property comes as raw bytes of a terminated string, which names the key relative to
        // the place DriverKeyPath adds.
        return sim::machine().Part<sim::Registry>().Find(
            sim::DriverKeyPath(reinterpret_cast<const char*>(driver->data.data())));
    }

    static std::shared_ptr<sim::RegKey> HardwareKey(const std::string& prefix)
    {
        return sim::machine().Part<sim::Registry>().Find(sim::HardwareKeyPath(Node(prefix).instanceId));
    }

    // For devices that have a driver key. An empty result means the key is there but holds no
    // bInterval, so no rate is set.
    static std::optional<sim::RegValue> RateValue(const std::string& prefix)
    {
        sim::RegValue* value = DriverKey(prefix)->FindValue("bInterval");
        if (!value) return std::nullopt;
        return *value;
    }

    // The lower-filter data as Plug and Play reads it; nullopt when there is none.
    static std::optional<std::vector<BYTE>> LowerFilterBytes(const std::string& prefix)
    {
        auto value = Tree().Property(Node(prefix), SPDRP_LOWERFILTERS);
        if (!value) return std::nullopt;
        return value->data;
    }

    static std::optional<std::vector<std::string>> LowerFilters(const std::string& prefix)
    {
        // No value at all and a value with an empty list are kept apart: the first gives nullopt,
        // the second an empty vector.
        auto bytes = LowerFilterBytes(prefix);
        if (!bytes) return std::nullopt;
        return sim::SplitMultiString(*bytes);
    }

    static void SetLowerFilters(const std::string& prefix, const std::vector<std::string>& entries)
    {
        // Goes past TDevice, so a test can put in entries the settings code would not write
        // itself.
        Tree().SetProperty(Node(prefix), SPDRP_LOWERFILTERS, sim::MultiStringValue(entries));
    }

    static void UseWindows9x() { sim::machine().Part<sim::OsVersion>().platformId = VER_PLATFORM_WIN32_WINDOWS; }

    // By default the service starts on demand and without error; a nonzero startError is the code
    // its start fails with. It is static so that the case tables can call it from lambdas that
    // have no fixture object.
    static void InstallFilterService(DWORD startType = SERVICE_DEMAND_START, DWORD startError = 0)
    {
        sim::ServiceRecord service;
        service.name = "lentrix";
        service.type = SERVICE_KERNEL_DRIVER;
        service.startType = startType;
        service.startError = startError;
        service.imagePath = "\\SystemRoot\\System32\\drivers\\lentrix.sys";
        sim::machine().Part<sim::Services>().Add(service);
    }

    HDEVINFO enumSet = INVALID_HANDLE_VALUE;
    HDEVINFO lookupSet = INVALID_HANDLE_VALUE;
    std::vector<std::unique_ptr<TDevice>> records;
};
