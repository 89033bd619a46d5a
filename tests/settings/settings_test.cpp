// The per-device filter settings: the rate table over the stored "bInterval", the lower-filter
// list on NT and on the 9x family, and lists of any length.
#include "tests/settings/fixture.h"

#include "sim/pnp/pnp.h"

#include <ostream>
#include <random>

namespace {

using Bytes = std::vector<BYTE>;

// Copying from begin to end keeps embedded NULs, so a list such as "a\0b\0\0" arrives whole if the
// std::string was built with an explicit length. No terminator is added: Text("a") is one byte.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Type and bytes are set independently of each other, which lets a test store pairs that the typed
// helpers would not make, such as REG_SZ over four bytes or a list without its final NUL.
sim::RegValue Raw(DWORD type, Bytes data)
{
    sim::RegValue v;
    v.type = type;
    v.data = std::move(data);
    return v;
}

// ---- Rate table ----

struct StoredCase {
    const char* device;
    std::optional<DWORD> stored;  // nullopt: no value
    // Row 0 is the default, with no interval of its own; rows 1 to 6 are the selectable rates.
    DWORD index;
    const char* text;
};

// GoogleTest finds PrintTo by argument-dependent lookup and prints the parameter with it. The
// suite has numbered test names, so this text is what tells a failing row apart.
void PrintTo(const StoredCase& c, std::ostream* os)
{
    *os << c.device << " stored " << (c.stored ? std::to_string(*c.stored) : "none");
}

class RateFromStoredValue : public SimulatedPc, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(RateFromStoredValue, SelectsTheRowAndItsLabel)
{
    const StoredCase& c = GetParam();
    // The value is stored before the device record is first asked, because the record caches its
    // rate index. A nullopt leaves the driver key without the value, which must read as 0.
    if (c.stored) DriverKey(c.device)->SetValue("bInterval", sim::DwordValue(*c.stored));
    TDevice& device = Device(c.device);
    // The override is the raw number and the index the row chosen from it: a stored 5 on the mouse
    // reads back as 5 but selects row 4, "125".
    EXPECT_EQ(device.GetRateOverride(), c.stored.value_or(0));
    EXPECT_EQ(device.GetRateIndex(), c.index);
    EXPECT_EQ(device.GetRateText(), c.text);
}

// At full speed rows 1 to 6 stand for 1, 2, 4, 8, 16 and 32 frames of 1 ms, and the label is 1000
// divided by that, rounded down: 1000 / 16 gives "62". At high speed each row doubles the 125
// microsecond step, so row 4 is 8000 / 8 = "1000" and row 6 is 8000 / 32 = "250". The values with
// the top bit set would fall into the wrong row if they were compared as signed numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, RateFromStoredValue,
    ::testing::Values(
        // Frame intervals (full speed): a value between rows selects the next larger one.
        StoredCase{kMouse, std::nullopt, 0, "Default"}, StoredCase{kMouse, 1u, 1, "1000"},
        StoredCase{kMouse, 2u, 2, "500"}, StoredCase{kMouse, 3u, 3, "250"}, StoredCase{kMouse, 4u, 3, "250"},
        StoredCase{kMouse, 5u, 4, "125"}, StoredCase{kMouse, 8u, 4, "125"}, StoredCase{kMouse, 9u, 5, "62"},
        StoredCase{kMouse, 16u, 5, "62"}, StoredCase{kMouse, 32u, 6, "31"}, StoredCase{kMouse, 33u, 6, "31"},
        StoredCase{kMouse, 255u, 6, "31"}, StoredCase{kMouse, 0xFFFFFFFFu, 6, "31"},
        StoredCase{kLowSpeedKeyboard, 3u, 3, "250"},
        // Exponent intervals (high speed): the value is the row, capped at 6.
        StoredCase{kGamePad, std::nullopt, 0, "Default"}, StoredCase{kGamePad, 1u, 1, "8000"},
        StoredCase{kGamePad, 4u, 4, "1000"}, StoredCase{kGamePad, 6u, 6, "250"}, StoredCase{kGamePad, 7u, 6, "250"},
        StoredCase{kGamePad, 9u, 6, "250"}, StoredCase{kGamePad, 0x80000000u, 6, "250"},
        // No speed reading (below a composite device) counts as high speed.
        StoredCase{kCompositeMouse, 1u, 1, "8000"}, StoredCase{kCompositeMouse, 5u, 5, "500"},
        StoredCase{kCompositeMouse, 6u, 6, "250"}));

struct IndexCase {
    const char* device;
    DWORD index;
    // The number expected in the registry after the write; nullopt means that the value must be
    // gone.
    std::optional<DWORD> stored;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.device << " rate " << c.index; }

class StoredValueFromRate : public SimulatedPc, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(StoredValueFromRate, WritesTheRowsDwordOrDeletesIt)
{
    const IndexCase& c = GetParam();
    // 77 lies beyond the last row at either speed, so the index starts at 6 for each device. It
    // also gives row 0 something to delete, and since no case expects 77, a write that did not
    // happen shows up.
    DriverKey(c.device)->SetValue("bInterval", sim::DwordValue(77));
    TDevice& device = Device(c.device);
    EXPECT_EQ(device.GetRateIndex(), 6u);  // fills the cache that the write must clear
    device.SetRateIndex(c.index);
    auto value = RateValue(c.device);
    if (!c.stored) {
        EXPECT_FALSE(value);
    } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, REG_DWORD);
        EXPECT_EQ(value->data, sim::DwordValue(*c.stored).data);
    }
    // An index past the table is stored as the last row and must read back as 6: for the mouse
    // 1000 writes 32, which selects row 6 again. An index of 0 deletes the value and reads back as
    // 0.
    EXPECT_EQ(device.GetRateIndex(), c.index > 6 ? 6 : c.index);
}

// This is the rate table in reverse. The same row stores a different number at each speed: row 4
// writes 8 frames for the mouse but the exponent 4 for the game pad.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValueFromRate,
    ::testing::Values(IndexCase{kMouse, 0, std::nullopt}, IndexCase{kMouse, 1, 1u}, IndexCase{kMouse, 2, 2u},
                      IndexCase{kMouse, 3, 4u}, IndexCase{kMouse, 4, 8u}, IndexCase{kMouse, 5, 16u},
                      IndexCase{kMouse, 6, 32u}, IndexCase{kMouse, 7, 32u}, IndexCase{kMouse, 1000, 32u},
                      IndexCase{kMouse, 0xFFFFFFFFu, 32u},
                      IndexCase{kGamePad, 0, std::nullopt}, IndexCase{kGamePad, 1, 1u}, IndexCase{kGamePad, 4, 4u},
                      IndexCase{kGamePad, 6, 6u}, IndexCase{kGamePad, 7, 6u}, IndexCase{kCompositeMouse, 0, std::nullopt},
                      IndexCase{kCompositeMouse, 1, 1u}, IndexCase{kCompositeMouse, 3, 3u},
                      IndexCase{kCompositeMouse, 7, 6u}));

struct TypeCase {
    // The suite's name generator returns this as the test's suffix, so it must be unique in the
    // table and hold only letters, digits or underscores.
    const char* name;
    DWORD type;
    Bytes data;
    DWORD value;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class StoredValueTypes : public SimulatedPc, public ::testing::WithParamInterface<TypeCase> {};

// Any 4-byte value reads as a number, whatever its type; any other size reads as no override.
TEST_P(StoredValueTypes, OnlyFourBytesCount)
{
    const TypeCase& c = GetParam();
    DriverKey(kMouse)->SetValue("bInterval", Raw(c.type, c.data));
    EXPECT_EQ(Device(kMouse).GetRateOverride(), c.value);
}

// The bytes are little-endian: {1, 1, 0, 0} is 1 + 256 = 257, which a reader of the first byte
// alone would take for 1. Text is not parsed, so '8' counts as its character code 0x38. Eight
// bytes give 0 although the low four hold 8, because the size must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredValueTypes,
    ::testing::Values(TypeCase{"Binary4", REG_BINARY, {8, 0, 0, 0}, 8}, TypeCase{"Dword", REG_DWORD, {1, 1, 0, 0}, 257},
                      TypeCase{"Sz4", REG_SZ, {'8', 0, 0, 0}, 0x38}, TypeCase{"Binary1", REG_BINARY, {5}, 0},
                      TypeCase{"Binary3", REG_BINARY, {5, 0, 0}, 0}, TypeCase{"Qword", 11, {8, 0, 0, 0, 0, 0, 0, 0}, 0},
                      TypeCase{"Empty", REG_BINARY, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class RateOverrideValues : public SimulatedPc, public ::testing::WithParamInterface<DWORD> {};

// Whatever the number, all four little-endian bytes are written and read back.
TEST_P(RateOverrideValues, AreWrittenAndReadBackWhole)
{
    TDevice& device = Device(kMouse);
    device.SetRateOverride(GetParam());
    auto value = RateValue(kMouse);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_DWORD);
    // Comparing the stored bytes as well as the number read back catches a writer and a reader
    // that make the same mistake, such as both dropping the upper bytes.
    EXPECT_EQ(value->data, sim::DwordValue(GetParam()).data);
    EXPECT_EQ(device.GetRateOverride(), GetParam());
}

// The values sit on both sides of the signed and unsigned byte limits and reach the top bit of the
// DWORD. In 0x12345678 the four bytes all differ, so a swapped or lost one shows.
INSTANTIATE_TEST_SUITE_P(Values, RateOverrideValues,
                         ::testing::Values(1u, 127u, 128u, 255u, 256u, 0x8000u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu));

TEST_F(SimulatedPc, RateIndexIsCachedUntilTheRecordWritesIt)
{
    TDevice& device = Device(kMouse);
    // This first read fills the cache that the rest of the test relies on.
    EXPECT_EQ(device.GetRateText(), "Default");
    DriverKey(kMouse)->SetValue("bInterval", sim::DwordValue(1));  // another program
    // The counters are cleared after the outside write, so the total below covers only the two
    // reads in between. Zero calls proves that they were answered from the cache.
    sim::machine().ResetCalls();
    EXPECT_EQ(device.GetRateIndex(), 0u);
    EXPECT_EQ(device.GetRateText(), "Default");
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
    // Writing through the record must drop the cached index; otherwise the text would stay at
    // "Default" instead of row 2's "500".
    device.SetRateIndex(2);
    EXPECT_EQ(device.GetRateText(), "500");
}

TEST_F(SimulatedPc, DeviceWithoutDriverKeyHasNoOverrideAndGetsNone)
{
    // The precondition of the whole test: if this device ever got a driver key, the checks below
    // would no longer cover the missing one.
    ASSERT_FALSE(DriverKey(kProblem));
    TDevice& device = Device(kProblem);
    // The write has nowhere to go and must fail quietly; the two reads after it show that the
    // record does not claim a rate that was never stored.
    device.SetRateIndex(3);
    EXPECT_EQ(device.GetRateOverride(), 0u);
    EXPECT_EQ(device.GetRateIndex(), 0u);
    EXPECT_FALSE(DriverKey(kProblem));  // no key is created
    EXPECT_EQ(sim::machine().OpenHandles(sim::HandleKind::RegistryKey), 0u);
}

TEST_F(SimulatedPc, EveryOperationClosesTheKeyItOpened)
{
    // The calls take in a write, a read and a delete in the driver key, then a change and a read
    // of the filter list in the 9x hardware key. Handles are counted once at the end, which is
    // enough because a key left open by any of the steps stays in the count.
    TDevice& device = Device(kMouse);
    device.SetRateIndex(1);
    device.GetRateOverride();
    device.SetRateIndex(0);
    UseWindows9x();
    device.SetFilterPresent(true);
    device.GetLowerFiltersText();
    EXPECT_EQ(sim::machine().OpenHandles(sim::HandleKind::RegistryKey), 0u) << sim::machine().DescribeOpenHandles();
}

// ---- Lower-filter list, NT ----

struct FilterCase {
    const char* name;
    std::optional<std::vector<std::string>> before;  // nullopt: no property
    bool present;                                     // IsFilterPresent before the change
    bool turnOn;
    std::optional<std::vector<std::string>> after;   // nullopt: no property
    // Calls that set the property, expected from the change alone. Removing the property goes
    // through the same function, so taking the last entry off counts as one write.
    unsigned writes;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterEntryOnNT : public SimulatedPc, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterEntryOnNT, PutsTheEntryInFrontOrTakesEveryOneOut)
{
    const FilterCase& c = GetParam();
    if (c.before) SetLowerFilters(kMouse, *c.before);
    TDevice& device = Device(kMouse);
    // Asking first fills the presence cache, so the same question after the change also proves
    // that the cache was renewed.
    EXPECT_EQ(device.IsFilterPresent(), c.present);
    sim::machine().ResetCalls();
    device.SetFilterPresent(c.turnOn);
    EXPECT_EQ(sim::machine().Calls("SetupDiSetDeviceRegistryPropertyA"), c.writes);
    EXPECT_EQ(LowerFilters(kMouse), c.after);
    // Whatever the list held before, the answer afterwards equals the state asked for, also in the
    // cases where nothing had to be written.
    EXPECT_EQ(device.IsFilterPresent(), c.turnOn);
}

using List = std::vector<std::string>;
// Names are compared whole and without regard to case, so "LENTRIX" is the entry while "lentrix2"
// and "lentrix.sys" are other filters. An entry that is already there stays at its place and in
// its spelling. The neighbours case has two pairs side by side: a loop that deletes by index and
// then steps on would skip the second of each pair. All entries go in a single write.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterEntryOnNT,
    ::testing::Values(FilterCase{"PresentInAnyCase", List{"abc", "LENTRIX"}, true, true, List{"abc", "LENTRIX"}, 0},
                      FilterCase{"OffKeepsOthers", List{"abc", "LENTRIX"}, true, false, List{"abc"}, 1},
                      FilterCase{"OnGoesFirst", List{"abc"}, false, true, List{"lentrix", "abc"}, 1},
                      FilterCase{"OffTakesEveryEntry", List{"lentrix", "x", "Lentrix"}, true, false, List{"x"}, 1},
                      FilterCase{"OffTakesNeighbours", List{"Lentrix", "lentrix", "x", "LENTRIX", "lentrix"}, true, false,
                                 List{"x"}, 1},
                      FilterCase{"OffLastRemovesProperty", List{"lentrix"}, true, false, std::nullopt, 1},
                      FilterCase{"OffWithoutListWritesNothing", std::nullopt, false, false, std::nullopt, 0},
                      FilterCase{"OnWithoutList", std::nullopt, false, true, List{"lentrix"}, 1},
                      FilterCase{"OnKeepsOrder", List{"c", "a", "b"}, false, true, List{"lentrix", "c", "a", "b"}, 1},
                      FilterCase{"FileNameIsNotTheEntry", List{"lentrix.sys"}, false, true, List{"lentrix", "lentrix.sys"}, 1},
                      FilterCase{"PrefixIsNotTheEntry", List{"lentrix2", "xlentrix"}, false, false, List{"lentrix2", "xlentrix"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPc, FilterOnWritesThirteenBytes)
{
    SetLowerFilters(kMouse, {"abc"});
    Device(kMouse).SetFilterPresent(true);
    auto value = Tree().Property(Node(kMouse), SPDRP_LOWERFILTERS);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_MULTI_SZ);
    // The count is 8 bytes for "lentrix" with its NUL, 4 for "abc" with its NUL and 1 for the NUL
    // that ends the list. The length has to be given, since a string made from the bare literal
    // would stop after "lentrix".
    EXPECT_EQ(value->data, Text(std::string("lentrix\0abc\0\0", 13)));
}

struct SplitCase {
    const char* name;
    Bytes data;
    List entries;
    // The entries joined by commas; an empty entry leaves two commas in a row.
    const char* text;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class LowerFilterData : public SimulatedPc, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(LowerFilterData, ReadsAsTheFrameworksStringList)
{
    const SplitCase& c = GetParam();
    // The bytes go straight into the device tree, so lists that no well-formed writer would
    // produce reach the reader unchanged.
    Tree().SetProperty(Node(kMouse), SPDRP_LOWERFILTERS, Raw(REG_MULTI_SZ, c.data));
    TDevice& device = Device(kMouse);
    EXPECT_EQ(device.GetLowerFilters(), c.entries);
    EXPECT_EQ(device.GetLowerFiltersText(), c.text);
}

// A double NUL does not end the list here: "a\0\0b\0\0" yields an empty entry between a and b,
// while NULs after the last name add none. Traced for the last two cases, a NUL LF b becomes a CR
// LF b, one break and two entries, and a CR NUL b becomes a CR CR b, two breaks with an empty
// entry between them.
INSTANTIATE_TEST_SUITE_P(
    Table, LowerFilterData,
    ::testing::Values(SplitCase{"TwoEntries", Text(std::string("a\0b\0\0", 5)), {"a", "b"}, "a,b"},
                      SplitCase{"NoFinalNul", Text("a"), {"a"}, "a"},
                      SplitCase{"OnlyNuls", Text(std::string("\0\0", 2)), {}, ""},
                      SplitCase{"Empty", {}, {}, ""},
                      SplitCase{"EmptyInside", Text(std::string("a\0\0b\0\0", 6)), {"a", "", "b"}, "a,,b"},
                      SplitCase{"LineBreaksSplit", Text(std::string("a\r\nb\nc\0\0", 9)), {"a", "b", "c"}, "a,b,c"},
                      // A NUL becomes a CR first: before a LF it makes one break, after a CR a second one.
                      SplitCase{"NulBeforeLineFeed", Text(std::string("a\0\nb\0\0", 7)), {"a", "b"}, "a,b"},
                      SplitCase{"NulAfterReturn", Text(std::string("a\r\0b\0\0", 7)), {"a", "", "b"}, "a,,b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPc, SetLowerFiltersDropsTrailingEmptyEntriesOfTheCallersList)
{
    TDevice& device = Device(kMouse);
    TStringList list{"a", "", "b", "", ""};
    device.SetLowerFilters(list);
    // The call trims the caller's own list in place, so the list then matches what was stored.
    // Only the two empty entries at the end go; the one between a and b stays and becomes a lone
    // NUL in the bytes.
    EXPECT_EQ(list, (TStringList{"a", "", "b"}));
    EXPECT_EQ(LowerFilterBytes(kMouse), Text(std::string("a\0\0b\0\0", 6)));
    TStringList empty{"", ""};
    device.SetLowerFilters(empty);
    // A list of nothing but empty entries is trimmed to none, and then the property is removed
    // rather than stored as an empty list.
    EXPECT_FALSE(LowerFilterBytes(kMouse));
}

TEST_F(SimulatedPc, FilterPresenceIsCachedUntilTheRecordWritesIt)
{
    TDevice& device = Device(kMouse);
    EXPECT_FALSE(device.IsFilterPresent());
    SetLowerFilters(kMouse, {"lentrix"});
    sim::machine().ResetCalls();
    EXPECT_FALSE(device.IsFilterPresent());
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
    // The cached answer is still "not present" although the stored list now holds the entry. The
    // change must work from a fresh read: trusting the cache, it would find nothing to do and
    // leave the entry behind.
    device.SetFilterPresent(false);
    EXPECT_FALSE(LowerFilters(kMouse));
    EXPECT_FALSE(device.IsFilterPresent());
}

// ---- Lower-filter list, 9x family ----

TEST_F(SimulatedPc, On9xTheEntryIsTheDriverFileInTheHardwareKey)
{
    // The platform is switched before the device is asked, because it decides both where the list
    // is kept and which name counts as the entry.
    UseWindows9x();
    HardwareKey(kMouse)->SetValue("LowerFilters", sim::MultiStringValue({"lentrix"}));
    TDevice& device = Device(kMouse);
    EXPECT_FALSE(device.IsFilterPresent());
    device.SetFilterPresent(true);
    sim::RegValue* value = HardwareKey(kMouse)->FindValue("LowerFilters");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, REG_MULTI_SZ);
    // On this platform plain "lentrix" is just another filter: it did not count as present, and it
    // stays behind the new entry.
    EXPECT_EQ(sim::SplitMultiString(value->data), (List{"lentrix.sys", "lentrix"}));
    EXPECT_FALSE(LowerFilterBytes(kMouse));  // the NT property is not touched
    EXPECT_TRUE(device.IsFilterPresent());
    EXPECT_EQ(device.GetLowerFiltersText(), "lentrix.sys,lentrix");
}

TEST_F(SimulatedPc, On9xTakingTheLastEntryOffDeletesTheValue)
{
    UseWindows9x();
    // Upper case shows that the 9x name is matched without regard to case too.
    HardwareKey(kMouse)->SetValue("LowerFilters", sim::MultiStringValue({"LENTRIX.SYS"}));
    TDevice& device = Device(kMouse);
    EXPECT_TRUE(device.IsFilterPresent());
    device.SetFilterPresent(false);
    // An emptied list deletes the value, as it removes the property on NT.
    EXPECT_FALSE(HardwareKey(kMouse)->FindValue("LowerFilters"));
    EXPECT_FALSE(device.IsFilterPresent());
}

// ---- Lists of any length ----

List Filters(size_t bytes, unsigned seed)
{
    // The names are random but repeatable for a seed. Each costs its length plus a NUL, and
    // together with the final NUL the list comes to the requested size or one byte less.
    std::mt19937 random(seed);
    List list;
    size_t size = 1;  // the final NUL
    while (size < bytes) {
        size_t length = 1 + random() % 40;
        // The last name is shortened to end exactly at the limit: with 16 bytes wanted and 1 used,
        // a length of 20 becomes 14, and 1 + 14 + 1 is 16. The loop condition keeps size below
        // bytes, so the subtraction cannot wrap.
        if (size + length + 1 > bytes) length = bytes - size - 1;
        // A single byte left over has room for a NUL but not for a name, and an empty entry would
        // be trimmed by the code under test, so the list ends one byte short.
        if (length == 0) break;
        // The leading "f" keeps every generated name different from the filter's own entry,
        // whatever letters follow.
        std::string name = "f" + std::to_string(list.size());
        while (name.size() < length) name += static_cast<char>('a' + random() % 26);
        // Cuts the number as well when the length is very short, so a length of 1 leaves just "f"
        // and names can repeat.
        name.resize(length);
        list.push_back(name);
        size += length + 1;
    }
    return list;
}

class LongLists : public SimulatedPc, public ::testing::WithParamInterface<size_t> {};

// Whatever the list's size, the filter goes in front of it or out of it, and nothing else moves.
TEST_P(LongLists, KeepEveryOtherFilterInOrder)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        List others = Filters(GetParam(), seed);
        SetLowerFilters(kMouse, others);
        Bytes original = *LowerFilterBytes(kMouse);
        // Accepts the one byte that the generator may fall short by, and stops the test if the
        // list has missed the size it is meant to cover.
        ASSERT_EQ(original.size() >= GetParam() - 1 && original.size() <= GetParam(), true) << original.size();
        {
            TDevice& device = Device(kMouse);
            EXPECT_EQ(device.GetLowerFilters(), others);
            EXPECT_FALSE(device.IsFilterPresent());
            device.SetFilterPresent(true);
        }
        List on = others;
        on.insert(on.begin(), "lentrix");
        EXPECT_EQ(LowerFilters(kMouse), on);
        Device(kMouse).SetFilterPresent(false);
        // Comparing bytes rather than entries also proves that the terminators are back as they
        // were.
        EXPECT_EQ(LowerFilterBytes(kMouse), original);

        // Already in the middle: on writes nothing, off takes only it out.
        List middle = others;
        // With five other filters the entry goes to index 2, between the second and the third. The
        // cast is there because iterator offsets are signed.
        middle.insert(middle.begin() + static_cast<std::ptrdiff_t>(middle.size() / 2), "Lentrix");
        SetLowerFilters(kMouse, middle);
        sim::machine().ResetCalls();
        Device(kMouse).SetFilterPresent(true);
        EXPECT_EQ(sim::machine().Calls("SetupDiSetDeviceRegistryPropertyA"), 0u);
        Device(kMouse).SetFilterPresent(false);
        EXPECT_EQ(LowerFilterBytes(kMouse), original);
    }
}

std::vector<size_t> ListSizes()
{
    // The fixed sizes lie around 1,024, where one read stops being enough, and around 32,768 and
    // 65,536, where 16-bit lengths would overflow.
    std::vector<size_t> sizes{16, 1000, 1023, 1024, 1025, 1026, 2048, 4097, 32767, 32768, 32769, 65535, 65536};
    // A constant seed gives the same sizes in each run, so the numbered tests keep their meaning.
    // 16 + random() % 65521 covers 16 to 65,536.
    std::mt19937 random(7);
    for (int i = 0; i < 8; ++i) sizes.push_back(16 + random() % 65521);
    return sizes;
}

INSTANTIATE_TEST_SUITE_P(UpTo64KiB, LongLists, ::testing::ValuesIn(ListSizes()));

TEST_F(SimulatedPc, OnLongListsOn9xTooNothingIsLost)
{
    UseWindows9x();
    // 5,000 bytes is well over the first read's 1,024, so the registry path has to read twice as
    // well.
    List others = Filters(5000, 11);
    HardwareKey(kMouse)->SetValue("LowerFilters", sim::MultiStringValue(others));
    Device(kMouse).SetFilterPresent(true);
    List on = others;
    on.insert(on.begin(), "lentrix.sys");
    EXPECT_EQ(sim::SplitMultiString(HardwareKey(kMouse)->FindValue("LowerFilters")->data), on);
    Device(kMouse).SetFilterPresent(false);
    EXPECT_EQ(sim::SplitMultiString(HardwareKey(kMouse)->FindValue("LowerFilters")->data), others);
}

// The first read takes the usual 1,024 bytes: a list of that size needs one read, a longer one two.
struct ReadCountCase {
    const char* name;
    bool nt;
    size_t listBytes;
    unsigned reads;
};

void PrintTo(const ReadCountCase& c, std::ostream* os) { *os << c.name; }

class FirstListRead : public SimulatedPc, public ::testing::WithParamInterface<ReadCountCase> {};

TEST_P(FirstListRead, AsksForExactly1024Bytes)
{
    const ReadCountCase& c = GetParam();
    List list = Filters(c.listBytes, 3);
    if (c.nt) {
        SetLowerFilters(kMouse, list);
        // The generator may come out one byte short, and then the case would test the wrong side
        // of the limit. This check stops it if a changed seed or generator no longer hits the size
        // exactly.
        ASSERT_EQ(LowerFilterBytes(kMouse)->size(), c.listBytes);
    } else {
        UseWindows9x();
        HardwareKey(kMouse)->SetValue("LowerFilters", sim::MultiStringValue(list));
        ASSERT_EQ(HardwareKey(kMouse)->FindValue("LowerFilters")->data.size(), c.listBytes);
    }
    TDevice& device = Device(kMouse);
    // Cleared after the list is stored and the device looked up, so that only the reads made by
    // GetLowerFilters are counted.
    sim::machine().ResetCalls();
    EXPECT_EQ(device.GetLowerFilters(), list);
    EXPECT_EQ(sim::machine().Calls(c.nt ? "SetupDiGetDeviceRegistryPropertyA" : "RegQueryValueExA"), c.reads);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstListRead,
                         ::testing::Values(ReadCountCase{"NtFits", true, 1024, 1}, ReadCountCase{"NtOneMore", true, 1025, 2},
                                           ReadCountCase{"NineXFits", false, 1024, 1},
                                           ReadCountCase{"NineXOneMore", false, 1025, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A list that cannot be read whole is never written back: that would drop the other filters.
struct ReadFailure {
    const char* name;
    size_t listBytes;
    unsigned failingRead;  // which read of the property fails
    DWORD error;
};

void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }

class UnreadableList : public SimulatedPc, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(UnreadableList, IsLeftAsItIs)
{
    const ReadFailure& c = GetParam();
    List others = Filters(c.listBytes, 5);
    for (bool on : {true, false}) {
        List list = others;
        // For the off pass the entry has to be in the list, and for the on pass it must be
        // missing. Either change would therefore write if the read worked, so zero writes can only
        // come from the failed read.
        if (!on) list.insert(list.begin(), "lentrix");
        SetLowerFilters(kMouse, list);
        Bytes original = *LowerFilterBytes(kMouse);
        TDevice& device = Device(kMouse);
        sim::machine().ResetCalls();
        // Set after the device is looked up, so the fault meets the reads of the change itself.
        sim::machine().FailCall("SetupDiGetDeviceRegistryPropertyA", c.failingRead, c.error);
        device.SetFilterPresent(on);
        sim::machine().ClearFaults();
        EXPECT_EQ(sim::machine().Calls("SetupDiSetDeviceRegistryPropertyA"), 0u);
        EXPECT_EQ(LowerFilterBytes(kMouse), original);
    }
}

// 100 bytes fit the first read, so its failure is the only one possible. 3,000 bytes need a second
// read at the full size, and that one fails. With ERROR_INSUFFICIENT_BUFFER there, the buffer that
// was sized by the first read has become too small, and the list must still not be written from
// partial data.
INSTANTIATE_TEST_SUITE_P(
    Table, UnreadableList,
    ::testing::Values(ReadFailure{"FirstReadFails", 100, 1, ERROR_INVALID_HANDLE},
                      ReadFailure{"LongListSecondReadFails", 3000, 2, ERROR_NOT_ENOUGH_MEMORY},
                      ReadFailure{"LongListGrewBetweenReads", 3000, 2, ERROR_INSUFFICIENT_BUFFER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPc, On9xAListThatCannotBeReadWholeIsLeftAsItIs)
{
    UseWindows9x();
    HardwareKey(kMouse)->SetValue("LowerFilters", sim::MultiStringValue(Filters(3000, 9)));
    Bytes original = HardwareKey(kMouse)->FindValue("LowerFilters")->data;
    TDevice& device = Device(kMouse);
    sim::machine().ResetCalls();
    sim::machine().FailCall("RegQueryValueExA", 2, ERROR_NOT_ENOUGH_MEMORY);  // the read at the full size
    device.SetFilterPresent(true);
    sim::machine().ClearFaults();
    // Deleting is counted along with setting, because on 9x a list that looks empty would be
    // written by deleting the value.
    EXPECT_EQ(sim::machine().Calls("RegSetValueExA") + sim::machine().Calls("RegDeleteValueA"), 0u);
    EXPECT_EQ(HardwareKey(kMouse)->FindValue("LowerFilters")->data, original);
}

// ---- Restart ----

TEST_F(SimulatedPc, RestartAsksTheClassInstallerForAPropertyChange)
{
    InstallFilterService();
    TDevice& device = Device(kMouse);
    RestartDevice(device);
    // One call each: the parameters are set once, and the installer is asked once to act on them.
    EXPECT_EQ(sim::machine().Calls("SetupDiSetClassInstallParamsA"), 1u);
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 1u);
    // Header size 8, DIF_PROPERTYCHANGE, DICS_PROPCHANGE, DICS_FLAG_CONFIGSPECIFIC, the current profile.
    EXPECT_EQ(sim::ClassInstallParams(device.DevInfoSet, device.DevInfoData.DevInst),
              (Bytes{8, 0, 0, 0, 0x12, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim::machine().OpenHandles(), 2u) << sim::machine().DescribeOpenHandles();  // the fixture's sets
}

TEST_F(SimulatedPc, RestartStopsWhenTheParametersAreRefused)
{
    TDevice& device = Device(kMouse);
    sim::machine().FailCall("SetupDiSetClassInstallParamsA", 1, ERROR_INVALID_PARAMETER);
    RestartDevice(device);
    // The installer acts on the parameters set before it, so it must not be called once they have
    // been refused.
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
}

}  // namespace
