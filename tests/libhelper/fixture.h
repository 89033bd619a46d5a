// A fresh simulated PC per test (64-bit Windows NT, this program 32-bit under WOW64), with the
// helpers the LibHelper tests share.
#pragma once

#include "os/os.h"
#include "setup/LibHelper.h"
#include "sim/core.h"
#include "sim/system/system.h"

#include <gtest/gtest.h>

#include <string>

// Every accessor returns a part of the one simulated machine that the os:: calls also work on, so
// a setting made through Files() or Version() takes effect in the code under test at once.
class LibHelperTest : public ::testing::Test {
protected:
    void SetUp() override { sim::machine().Reset(); }
    // Resetting afterwards too keeps faults and files away from tests that don't use this fixture
    // and so never reset the machine themselves.
    void TearDown() override { sim::machine().Reset(); }

    static sim::Machine& Machine() { return sim::machine(); }
    static sim::Services& Services() { return sim::machine().Part<sim::Services>(); }
    static sim::FileSystem& Files() { return sim::machine().Part<sim::FileSystem>(); }
    static sim::Clipboard& Clipboard() { return sim::machine().Part<sim::Clipboard>(); }
    static sim::MessageBoxes& Boxes() { return sim::machine().Part<sim::MessageBoxes>(); }
    static sim::OsVersion& Version() { return sim::machine().Part<sim::OsVersion>(); }
    static sim::Kernel32& Kernel32() { return sim::machine().Part<sim::Kernel32>(); }

    // Returns the stored record, not a copy, so a test can go on setting it up, as in
    // AddService("lentrix").state = SERVICE_RUNNING.
    static sim::ServiceRecord& AddService(const std::string& name, DWORD startType = SERVICE_DEMAND_START,
                                          const std::string& image = "\\SystemRoot\\System32\\drivers\\lentrix.sys")
    {
        sim::ServiceRecord service;
        service.name = name;
        service.startType = startType;
        service.imagePath = image;
        return Services().Add(service);
    }

    // Every handle the operation opened is closed again.
    static ::testing::AssertionResult NoOpenHandles()
    {
        // Returning an AssertionResult lets a failed EXPECT_TRUE list the handles that were left
        // open.
        if (sim::machine().OpenHandles() == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "open handles:\n" << sim::machine().DescribeOpenHandles();
    }
};
