// The simulated SetupAPI's INF reader: the syntax our INF files rely on, read the way SetupAPI
// reads it, and files that are no INF of the NT family refused.
#include "sim/system/shell.h"

#include <gtest/gtest.h>

namespace {

// Strings are declared after the lines that use them, so the reader has to substitute names it has
// not met yet.
const char* const kText =
    "; a comment line\r\n"
    "[Version]\r\n"
    "Signature = \"$WINDOWS NT$\"   ; the style, any letter case\r\n"
    "\r\n"
    "[install.NTamd64]\r\n"
    "CopyFiles = A.Files, B.Files\r\n"
    "Quoted = \"a, b; c\", \"say \"\"hi\"\"\" ,  plain text  \r\n"
    "Joined = first,\\\r\n"
    "         second\r\n"
    "Named = %Name%, %name% driver, 100%%, %12%\\x.sys, %Missing%\r\n"
    "file.sys,,,0x1\r\n"
    "[strings]\r\n"
    "Name = \"LENTRIX\"\r\n";

TEST(InfReader, ReadsKeysFieldsQuotesContinuationsAndStrings)
{
    sim::InfFile inf;
    // Starts at a non-zero value so that the check for 0 shows Parse writes the error on success
    // too.
    DWORD error = 1;
    ASSERT_TRUE(inf.Parse(kText, error));
    EXPECT_EQ(error, 0u);
    // Letter case is ignored but the whole name must match: the decorated section does not answer
    // to plain "install".
    EXPECT_TRUE(inf.HasSection("INSTALL.ntamd64"));
    EXPECT_FALSE(inf.HasSection("install"));
    using Fields = std::vector<std::string>;
    const Fields* copy = inf.Find("install.NTamd64", "copyfiles");
    // Later Find results are dereferenced unchecked, so this one stops the test first if the
    // section was not read.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, (Fields{"A.Files", "B.Files"}));
    EXPECT_EQ(*inf.Find("install.NTamd64", "Quoted"), (Fields{"a, b; c", "say \"hi\"", "plain text"}));
    EXPECT_EQ(*inf.Find("install.NTamd64", "Joined"), (Fields{"first", "second"}));
    // Substitution ignores case and turns %% into one percent sign. A name without a string, such
    // as %12% or %Missing%, stays as written.
    EXPECT_EQ(*inf.Find("install.NTamd64", "Named"),
              (Fields{"LENTRIX", "LENTRIX driver", "100%", "%12%\\x.sys", "%Missing%"}));
    const auto& lines = inf.Section("install.NTamd64");
    // The continued Joined entry counts as one line, which leaves five.
    ASSERT_EQ(lines.size(), 5u);
    // A line without an equals sign has an empty key, and its empty fields are kept, so 0x1 stays
    // at index 3.
    EXPECT_EQ(lines[4].key, "");
    EXPECT_EQ(lines[4].fields, (Fields{"file.sys", "", "", "0x1"}));
    EXPECT_EQ(inf.Find("install.NTamd64", "Absent"), nullptr);
}

struct StyleCase {
    const char* text;
    bool valid;
};

class InfStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(InfStyle, OnlyTheNtFamilysSignaturesAreInfFiles)
{
    sim::InfFile inf;
    DWORD error = 0;
    EXPECT_EQ(inf.Parse(GetParam().text, error), GetParam().valid);
    EXPECT_EQ(error, GetParam().valid ? 0u : sim::ErrorWrongInfStyle);
}

// The signature may stand without quotes, but only a [Version] section counts: the same line
// outside any section is refused, as is empty text.
INSTANTIATE_TEST_SUITE_P(Table, InfStyle,
                         ::testing::Values(StyleCase{"[Version]\nSignature=\"$Windows NT$\"\n", true},
                                           StyleCase{"[version]\nsignature=$chicago$\n", true},
                                           StyleCase{"[Version]\nSignature=\"$Windows 3.1$\"\n", false},
                                           StyleCase{"[Version]\nProvider=x\n", false},
                                           StyleCase{"Signature=\"$Windows NT$\"\n", false}, StyleCase{"", false}));

}  // namespace
