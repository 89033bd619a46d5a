// The simulated PC's shared calls keep the platform's conventions and its accounting.
#include "os/os.h"
#include "sim/core.h"

#include <gtest/gtest.h>

namespace {

class SimCore : public ::testing::Test {
protected:
    // Each test starts from a reset machine because the tests compare absolute totals, such as
    // open handles and calls per name, which earlier tests would otherwise shift.
    void SetUp() override { sim::machine().Reset(); }
};

TEST_F(SimCore, FixedBlocksAreTheirOwnAddressAndAreTracked)
{
    HGLOBAL fixed = os::GlobalAlloc(GMEM_ZEROINIT, 16);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(os::GlobalLock(fixed), fixed);
    // Byte 15 is the last of the 16, so a zero here shows that the fill reaches the end of the
    // block.
    EXPECT_EQ(static_cast<unsigned char*>(fixed)[15], 0);
    HGLOBAL moveable = os::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4);
    ASSERT_NE(moveable, nullptr);
    EXPECT_NE(os::GlobalLock(moveable), moveable);
    // Two allocations and two locks have happened by now, and the total must still be 2: a lock
    // opens no handle of its own.
    EXPECT_EQ(sim::machine().OpenHandles(sim::HandleKind::GlobalBlock), 2u);
    EXPECT_EQ(os::GlobalFree(fixed), nullptr);
    EXPECT_EQ(os::GlobalFree(moveable), nullptr);
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
    // GlobalFree reports failure by handing the handle back and success by returning null.
    EXPECT_EQ(os::GlobalFree(moveable), moveable) << "a freed block cannot be freed again";
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SimCore, InjectedFaultHitsOnlyTheNthCallAndSetsItsError)
{
    // Calls are numbered from 1, so the second allocation fails and the third works again. The
    // failed call still counts, which makes the total below 3.
    sim::machine().FailCall("GlobalAlloc", 2, ERROR_NOT_ENOUGH_MEMORY);
    HGLOBAL first = os::GlobalAlloc(GPTR, 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(os::GlobalAlloc(GPTR, 1), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    HGLOBAL third = os::GlobalAlloc(GPTR, 1);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(sim::machine().Calls("GlobalAlloc"), 3u);
    os::GlobalFree(first);
    os::GlobalFree(third);
}

TEST_F(SimCore, UnknownPathsAndHandlesFailTheWayThePlatformDoes)
{
    EXPECT_EQ(os::CreateFileA("C:\\nothing.sys", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(os::CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
    DWORD returned = 0;
    EXPECT_FALSE(os::DeviceIoControl(INVALID_HANDLE_VALUE, 0x220408, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
