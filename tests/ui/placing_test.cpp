// A control is placed once, on a container whose window exists; the framework refuses the rest.
#include "tests/ui/fixture.h"

#include "ui/Exception.h"

namespace {

TEST_F(Framework, AControlIsPlacedOnceAndOnlyOnAContainerWithAWindow)
{
    TTestForm& form = NewForm();
    TPanel& panel = Add<TPanel>(form, 0, 0, 200, 100);
    TButton& button = Add<TButton>(panel, 8, 8, 90, 24);
    button.Name = "button";
    EXPECT_THROW(button.SetParent(&form), Exception);
    EXPECT_EQ(button.Parent(), &panel);
    EXPECT_EQ(panel.Controls(), std::vector<TControl*>{&button});
    EXPECT_EQ(form.Controls(), std::vector<TControl*>{&panel});

    TPanel& loose = *new TPanel(&form);
    TButton& orphan = *new TButton(&form);
    orphan.Name = "orphan";
    try {
        orphan.SetParent(&loose);
        ADD_FAILURE() << "placed on a container without a window";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "orphan is placed on a container without a window");
    }
    EXPECT_EQ(orphan.Parent(), nullptr);
    EXPECT_TRUE(loose.Controls().empty());
}

}  // namespace
