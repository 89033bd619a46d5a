// A machine loaded from a profile, the two sets a device list would own, and records by ID.
#pragma once

#include "setup/DevInfo.h"
#include "sim/core.h"
#include "sim/devices/devices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>
#include <string>

// Gives each test a simulated machine with the default profile, or one described by JSON through
// Load, and opens two device sets when a record is first asked for. Device looks up an ID prefix
// in the simulated tree, opens that devnode in enumSet through the platform call and hands out a
// TDevice that records owns. Such a reference ends with CloseSets, and so also with Load, which
// closes the sets before it replaces the machine; records must be fetched again after either.
class DevInfoTest : public ::testing::Test {
protected:
    void SetUp() override { sim::LoadDefaultProfile(); }
    void TearDown() override { CloseSets(); }

    void Load(const std::string& json)
    {
        CloseSets();
        sim::LoadProfileText(json);
    }

    void OpenSets()
    {
        // Device comes here for each record, so sets that are already open are kept.
        if (enumSet != INVALID_HANDLE_VALUE) return;
        enumSet = os::SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
        lookupSet = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
        ASSERT_NE(enumSet, INVALID_HANDLE_VALUE);
        ASSERT_NE(lookupSet, INVALID_HANDLE_VALUE);
    }

    void CloseSets()
    {
        // The records hold both set handles, so they go while the sets are still open.
        records.clear();
        if (enumSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(enumSet);
        if (lookupSet != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(lookupSet);
        // Resetting the handles lets TearDown run after a test has closed the sets itself, without
        // destroying them twice.
        enumSet = lookupSet = INVALID_HANDLE_VALUE;
    }

    // The record of the devnode whose instance ID starts with the prefix, opened into the enumeration set.
    TDevice& Device(const std::string& prefix)
    {
        OpenSets();
        sim::DevNode* node = nullptr;
        auto& tree = sim::machine().Part<sim::DeviceTree>();
        // The loop runs to the end but keeps its first match, so of several devnodes with the
        // prefix the earliest in tree order is taken.
        for (DEVINST dn : tree.Order())
            if (tree.Find(dn)->instanceId.compare(0, prefix.size(), prefix) == 0) node = node ? node : tree.Find(dn);
        if (!node) throw std::runtime_error("no devnode " + prefix);
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        // Opening by ID also adds devices that the "USB" and present filters left out, such as the
        // tree's root or an absent device.
        if (!os::SetupDiOpenDeviceInfoA(enumSet, node->instanceId.c_str(), nullptr, 0, &data))
            throw std::runtime_error("cannot open " + prefix);
        records.push_back(std::make_unique<TDevice>(enumSet, data, lookupSet));
        return *records.back();
    }

    unsigned HandlesBeyondSets() const { return sim::machine().OpenHandles() - (enumSet != INVALID_HANDLE_VALUE ? 2 : 0); }

    HDEVINFO enumSet = INVALID_HANDLE_VALUE;
    HDEVINFO lookupSet = INVALID_HANDLE_VALUE;
    // Held by pointer, so a reference from Device stays valid when the vector grows.
    std::vector<std::unique_ptr<TDevice>> records;
};

// IDs of the default profile.
inline const char* const kMouse = "USB\\VID_046D&PID_C077\\";
inline const char* const kGamePad = "USB\\VID_054C&PID_09CC\\";
// The closing backslash keeps the MI_00 and MI_01 functions from matching, since their IDs go on
// with "&" there.
inline const char* const kComposite = "USB\\VID_046D&PID_C52B\\";
inline const char* const kStorage = "USB\\VID_04E8&PID_4001\\";
inline const char* const kProblem = "USB\\VID_0000&PID_0002\\";
inline const char* const kHub = "USB\\VID_05E3&PID_0608\\";
inline const char* const kKeyboard = "USB\\VID_413C&PID_2113\\";
inline const char* const kNoAddress = "USB\\VID_1A86&PID_E026\\";
inline const char* const kCompositeMouse = "USB\\VID_046D&PID_C52B&MI_01\\";
