// Driver file versions: the FileVersion string of the first translation, by the resource way
// and by the version library, and the driver path handling around them.
#include "fixture.h"

namespace {

using Versions = LibHelperTest;

// Builds version data piece by piece, so that a case can hold combinations SimpleVersion does not
// offer, such as string tables without a translation list or a translation without its table.
sim::VersionInfo Info(std::vector<std::pair<WORD, WORD>> translations, std::vector<sim::VersionStringTable> tables,
                      bool withVarFileInfo = true)
{
    sim::VersionInfo info;
    // The binary version is set apart from the strings. The cases without a usable FileVersion
    // string expect an empty text, so this number must not be used as a substitute.
    info.fileVersion[0] = 1;
    info.translations = std::move(translations);
    info.tables = std::move(tables);
    info.withVarFileInfo = withVarFileInfo;
    return info;
}

struct BlockCase {
    const char* name;
    sim::VersionInfo info;
    sim::FileEntry::Format format;
    // The two expectations are kept apart because the ways differ for 16-bit images. An empty text
    // means that this way finds no version.
    const char* byResource;
    const char* byVersionLibrary;
};

const std::vector<BlockCase>& BlockCases()
{
    using F = sim::FileEntry::Format;
    // The table key is the first translation in hex, language before code page: 0x0409 and 0x04B0
    // give 040904b0, matched without regard to case. In the case with two translations the German
    // table is stored first, yet "en" is expected because the translation list decides. If the
    // first translation has no table, the second is not tried. The list is built at the first call
    // and lives on, since the parameters are read while the tests are being registered.
    static const std::vector<BlockCase> cases = {
        {"FilterDriverLanguageNeutral", Info({{0x0000, 0x04B0}}, {{"000004b0", {{"FileVersion", "1.2.0.12"}}}}),
         F::Image, "1.2.0.12", "1.2.0.12"},
        {"UsEnglishUnicode", Info({{0x0409, 0x04B0}}, {{"040904b0", {{"CompanyName", "Firm"}, {"FileVersion", "10.0.1"}}}}),
         F::Image, "10.0.1", "10.0.1"},
        {"GermanWindowsCodePage",
         Info({{0x0407, 0x04E4}}, {{"040704e4", {{"FileVersion", "5.1.2600.0 (xpsp.080413-0852)"}}}}), F::Image,
         "5.1.2600.0 (xpsp.080413-0852)", "5.1.2600.0 (xpsp.080413-0852)"},
        {"TableKeyInUpperCase", Info({{0x0409, 0x04B0}}, {{"040904B0", {{"FileVersion", "2.0"}}}}), F::Image, "2.0",
         "2.0"},
        {"OnlyTheFirstTranslationCounts",
         Info({{0x0409, 0x04B0}, {0x0407, 0x04B0}},
              {{"040704b0", {{"FileVersion", "de"}}}, {"040904b0", {{"FileVersion", "en"}}}}),
         F::Image, "en", "en"},
        {"FirstTranslationWithoutTable", Info({{0x0409, 0x04B0}, {0x0407, 0x04B0}}, {{"040704b0", {{"FileVersion", "de"}}}}),
         F::Image, "", ""},
        {"StringTableWithoutTranslation", Info({}, {{"040904b0", {{"FileVersion", "3.0"}}}}, false), F::Image, "", ""},
        {"TableWithoutFileVersion", Info({{0x0409, 0x04B0}}, {{"040904b0", {{"ProductVersion", "4.0"}}}}), F::Image,
         "", ""},
        {"OldImageReadOnlyByTheVersionLibrary", Info({{0x0409, 0x04E4}}, {{"040904e4", {{"FileVersion", "4.10"}}}}),
         F::Image16, "", "4.10"},
        {"DataFile", Info({{0x0409, 0x04B0}}, {{"040904b0", {{"FileVersion", "9"}}}}), F::Data, "", ""},
    };
    return cases;
}

class VersionBlocks : public LibHelperTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(VersionBlocks, BothWaysAndTheCombinedText)
{
    const BlockCase& c = GetParam();
    Files().AddVersionedFile("C:\\Drivers\\x.sys", c.info, c.format);
    EXPECT_EQ(GetResourceFileVersion("C:\\Drivers\\x.sys"), c.byResource);
    EXPECT_EQ(GetVersionInfoFileVersion("C:\\Drivers\\x.sys"), c.byVersionLibrary);
    // The combined text prefers the resource and turns to the version library only when the
    // resource gives nothing. For the 16-bit image that means "" and then "4.10".
    EXPECT_EQ(GetFileVersionText("C:\\Drivers\\x.sys"), *c.byResource ? c.byResource : c.byVersionLibrary);
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, VersionBlocks, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(Versions, ResourceBlockIsTheResourceThenZerosForTheAnsiCopies)
{
    sim::VersionInfo info = sim::SimpleVersion("1.2.0.12", 0, 0x04B0);
    std::vector<BYTE> resource = sim::BuildVersionResource(info);
    Files().AddVersionedFile("C:\\Drivers\\x.sys", info);
    TVersionBlock block = ReadVersionResource("C:\\Drivers\\x.sys");
    // The same size as a block from the version library, twice the resource and four bytes,
    // because VerQueryValueA needs the room behind the resource for its ANSI copies.
    ASSERT_EQ(block.size(), 2 * resource.size() + 4);
    EXPECT_TRUE(std::equal(resource.begin(), resource.end(), block.begin()));
    // The tail must be all zeros before the first query, including the four bytes where the
    // version library puts its marker.
    EXPECT_TRUE(std::all_of(block.begin() + resource.size(), block.end(), [](BYTE b) { return b == 0; }));
    DWORD handle = 1;
    EXPECT_EQ(ReadFileVersionInfo("C:\\Drivers\\x.sys").size(), os::GetFileVersionInfoSizeA("C:\\Drivers\\x.sys", &handle));
    // This query comes after the comparisons because it may write ANSI copies into the tail, which
    // would no longer be zero.
    EXPECT_EQ(GetBlockFileVersion(block), "1.2.0.12");
    // An empty block is what both readers return on failure, so the query has to accept one and
    // must not look into its data.
    TVersionBlock empty;
    EXPECT_EQ(GetBlockFileVersion(empty), "");
}

// A version resource of no byte, or of one that cannot hold its own length, gives no block.
TEST_F(Versions, AResourceOfZeroOrOneByteGivesNoBlock)
{
    for (size_t bytes : {0u, 1u}) {
        sim::FileEntry entry;
        entry.resources[{16, 1}] = std::vector<BYTE>(bytes, 0x5C);
        Files().AddFile("C:\\Drivers\\short.sys", entry);
        TVersionBlock block = ReadVersionResource("C:\\Drivers\\short.sys");
        EXPECT_TRUE(block.empty()) << bytes << " bytes";
        EXPECT_EQ(GetResourceFileVersion("C:\\Drivers\\short.sys"), "") << bytes << " bytes";
        EXPECT_TRUE(NoOpenHandles());
        Files().Remove("C:\\Drivers\\short.sys");
    }
}

TEST_F(Versions, MissingFileGivesEmptyBlocks)
{
    EXPECT_TRUE(ReadVersionResource("C:\\none.sys").empty());
    EXPECT_TRUE(ReadFileVersionInfo("C:\\none.sys").empty());
    EXPECT_EQ(GetFileVersionText("C:\\none.sys"), "");
}

// A size of 0 means there is nothing to read: the version data is not asked for.
TEST_F(Versions, NoVersionDataIsReadWhenTheSizeIsZero)
{
    Files().AddFile("C:\\Drivers\\plain.sys", sim::FileEntry{});  // an image without a version resource
    // Two different reasons for a size of 0: a file that has no version resource, and no file at
    // all.
    for (const char* file : {"C:\\Drivers\\plain.sys", "C:\\none.sys"}) {
        // The counters start afresh for each file, otherwise the second pass would also count the
        // size query of the first.
        Machine().ResetCalls();
        EXPECT_TRUE(ReadFileVersionInfo(file).empty()) << file;
        EXPECT_EQ(Machine().Calls("GetFileVersionInfoSizeA"), 1u) << file;
        EXPECT_EQ(Machine().Calls("GetFileVersionInfoA"), 0u) << file;
    }
}

struct ResourceFault {
    const char* function;
    const char* text;  // GetFileVersionText's result
};

class ResourceWayFaults : public LibHelperTest, public ::testing::WithParamInterface<ResourceFault> {};

// A failure at one step of the resource way must still release what the earlier steps took, and
// must not keep the version library from being tried. The two version library functions in the
// list check that a fault there does not spoil the result either.
TEST_P(ResourceWayFaults, FreeTheModuleAndFallBackToTheVersionLibrary)
{
    Files().AddVersionedFile("C:\\Drivers\\x.sys", sim::SimpleVersion("7.7"));
    Machine().FailCall(GetParam().function, 1, ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(GetFileVersionText("C:\\Drivers\\x.sys"), GetParam().text);
    // Each successful load needs one FreeLibrary. If the load itself is the failing call, the
    // comparison yields 1 and is taken off, as no module came of it: 1 load less 1 gives 0 frees.
    // std::string makes the comparison go by text and not by pointer.
    EXPECT_EQ(Machine().Calls("FreeLibrary"), Machine().Calls("LoadLibraryExA") - (GetParam().function == std::string("LoadLibraryExA")));
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, ResourceWayFaults,
                         ::testing::Values(ResourceFault{"LoadLibraryExA", "7.7"}, ResourceFault{"FindResourceA", "7.7"},
                                           ResourceFault{"LoadResource", "7.7"}, ResourceFault{"SizeofResource", "7.7"},
                                           ResourceFault{"GetFileVersionInfoSizeA", "7.7"},
                                           ResourceFault{"VerQueryValueA", "7.7"}));

TEST_F(Versions, BothWaysFailingGivesTheEmptyText)
{
    Files().AddVersionedFile("C:\\Drivers\\x.sys", sim::SimpleVersion("7.7"));
    Machine().FailCall("LoadLibraryExA", 0, ERROR_NOT_ENOUGH_MEMORY);
    // The size query still succeeds, so the version library way fails only after its block has
    // been allocated. That block must not be returned as if it had been filled.
    Machine().FailCall("GetFileVersionInfoA", 0, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetFileVersionText("C:\\Drivers\\x.sys"), "");
    EXPECT_TRUE(NoOpenHandles());
}

struct DriverVersionCase {
    const char* name;
    const char* path;
    const char* text;
};

class DriverFileVersions : public LibHelperTest, public ::testing::WithParamInterface<DriverVersionCase> {};

TEST_P(DriverFileVersions, ReadTheNativeFileBelowTheWindowsDirectory)
{
    // Stored under its native path. A reader that forgets to switch redirection off would get the
    // SysWOW64 copy and report 32.0.
    Files().AddVersionedFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("1.2.0.12", 0, 0x04B0));
    Files().AddVersionedFile("C:\\Windows\\System32\\drivers\\USBPORT.SYS", sim::SimpleVersion("10.0.19041.1"));
    // The 32-bit side's copies differ, so reading them would show.
    Files().AddVersionedFile("C:\\Windows\\SysWOW64\\drivers\\lentrix.sys", sim::SimpleVersion("32.0"));
    Files().AddVersionedFile("C:\\Windows\\SysWOW64\\drivers\\USBPORT.SYS", sim::SimpleVersion("32.0"));
    Files().AddVersionedFile("C:\\Drivers\\x.sys", sim::SimpleVersion("3.3"));
    Files().AddDirectory("C:\\Work");
    // The working folder holds no driver, so a relative path that is wrongly taken from here finds
    // nothing.
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    EXPECT_EQ(GetDriverFileVersion(GetParam().path), GetParam().text);
    // Finding the driver may change the current directory and the redirection for a while. Both
    // have to be back as they were, also for the missing file and the empty path.
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_FALSE(Files().RedirectionDisabled());
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(
    , DriverFileVersions,
    ::testing::Values(DriverVersionCase{"ImagePath", "\\SystemRoot\\System32\\drivers\\lentrix.sys", "1.2.0.12"},
                      DriverVersionCase{"RelativeImagePath", "system32\\DRIVERS\\lentrix.sys", "1.2.0.12"},
                      DriverVersionCase{"BareName", "USBPORT.SYS", "10.0.19041.1"},
                      DriverVersionCase{"NtPrefixed", "\\??\\C:\\Drivers\\x.sys", "3.3"},
                      DriverVersionCase{"Missing", "\\SystemRoot\\System32\\drivers\\none.sys", ""},
                      DriverVersionCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<DriverVersionCase>& info) { return std::string(info.param.name); });

// The loader looks a relative name up below the program's own folder first (and then in other
// places): a copy there, or in the current directory, must never answer for the driver.
TEST_F(Versions, DecoysBelowTheProgramsFolderOrTheCurrentDirectoryAreNeverRead)
{
    Files().AddVersionedFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("1.2.0.12", 0, 0x04B0));
    Files().AddVersionedFile("C:\\Windows\\System32\\drivers\\USBPORT.SYS", sim::SimpleVersion("10.0.19041.1"));
    for (const char* folder : {"C:\\Downloads", "C:\\Work"}) {
        Files().AddVersionedFile(std::string(folder) + "\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("6.6.6.6"));
        Files().AddVersionedFile(std::string(folder) + "\\System32\\DRIVERS\\USBPORT.SYS", sim::SimpleVersion("6.6.6.6"));
    }
    Files().SetModulePath("C:\\Downloads\\setup.exe");
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    EXPECT_EQ(GetDriverFileVersion("system32\\DRIVERS\\lentrix.sys"), "1.2.0.12");
    EXPECT_EQ(GetDriverFileVersion("\\SystemRoot\\System32\\drivers\\lentrix.sys"), "1.2.0.12");
    EXPECT_EQ(GetDriverFileVersion("USBPORT.SYS"), "10.0.19041.1");
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_TRUE(NoOpenHandles());
}

class DriverFileVersionFaults : public LibHelperTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DriverFileVersionFaults, CurrentDirectoryIsRestored)
{
    Files().AddVersionedFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("1.2.0.12"));
    Files().AddDirectory("C:\\Work");
    // This has to come before the fault is set, because SetCurrentDirectoryA is itself one of the
    // functions made to fail.
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    Machine().FailCall(GetParam(), 0, ERROR_NOT_ENOUGH_MEMORY);
    // The text is not checked, as it depends on which call fails. What counts is the state left
    // behind.
    GetDriverFileVersion("lentrix.sys");
    // Read from the simulated file system directly, since one of the cases makes
    // GetCurrentDirectoryA fail.
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_FALSE(Files().RedirectionDisabled());
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, DriverFileVersionFaults,
                         ::testing::Values("GetCurrentDirectoryA", "GetWindowsDirectoryA", "SetCurrentDirectoryA",
                                           "GetFullPathNameA", "Wow64DisableWow64FsRedirection", "LoadLibraryExA",
                                           "FindResourceA",
                                           "GetFileVersionInfoSizeA", "GetFileVersionInfoA", "VerQueryValueA"));

}  // namespace
