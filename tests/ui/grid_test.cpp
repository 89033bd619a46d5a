// The draw grid's shared behaviour: when OnSelectCell is asked and what a refusal does, the
// header that is never current, painting of the cell states, keyboard navigation with
// scrolling, scroll bars, and columns sized with the mouse.
#include "tests/ui/fixture.h"

namespace {

// A grid of 6 columns of 50 and rows of 20 (one fixed), 1-pixel lines, as the window's.
class GridTest : public Framework {
protected:
    TDrawGrid& NewGrid(int rows, int width = 400, int height = 200)
    {
        TTestForm& form = NewForm();
        form_ = &form;
        TDrawGrid& grid = Add<TDrawGrid>(form, 0, 0, width, height);
        grid.SetColCount(6);
        grid.SetRowCount(rows);
        grid.SetFixedRows(1);
        for (int c = 0; c < 6; ++c) grid.SetColWidths(c, 50);
        grid.SetDefaultRowHeight(20);
        grid.SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goDrawFocusSelected, goColSizing});
        grid.OnSelectCell = [this](TObject*, int col, int row, bool& canSelect) {
            asked.push_back(TGridCoord{col, row});
            canSelect = allow;
        };
        return grid;
    }
    TTestForm* form_ = nullptr;
    std::vector<TGridCoord> asked;
    bool allow = true;
};

struct SelectCase {
    const char* name;
    bool allow;
    TGridCoord expectCurrent;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class Selecting : public GridTest, public ::testing::WithParamInterface<SelectCase> {};

// From (0, 1) every way of moving asks OnSelectCell for (2, 3) first and moves only when allowed.
TEST_P(Selecting, AsksBeforeTheCellBecomesCurrent)
{
    const std::string how = GetParam().name;
    TDrawGrid& grid = NewGrid(10);
    if (how.rfind("Mouse", 0) == 0) {
        allow = GetParam().allow;
        ASSERT_TRUE(headless::ClickCell(grid, 2, 3));
    }
    if (how.rfind("Keyboard", 0) == 0) {
        grid.SetFocus();
        for (WORD key : {vkRight, vkRight, vkDown, vkDown}) {
            allow = true;
            asked.clear();
            if (key == vkDown && grid.Row() == 2) allow = GetParam().allow;
            headless::PressKey(*form_, key);
        }
    }
    if (how.rfind("Code", 0) == 0) {
        grid.SetCol(2);
        asked.clear();
        allow = GetParam().allow;
        grid.SetRow(3);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), (TGridCoord{2, 3}));
    EXPECT_EQ(TGridCoord({grid.Col(), grid.Row()}), GetParam().expectCurrent);
}

INSTANTIATE_TEST_SUITE_P(Ways, Selecting,
                         ::testing::Values(SelectCase{"MouseAllowed", true, {2, 3}}, SelectCase{"MouseRefused", false, {0, 1}},
                                           SelectCase{"KeyboardAllowed", true, {2, 3}},
                                           SelectCase{"KeyboardRefused", false, {2, 2}},
                                           SelectCase{"CodeAllowed", true, {2, 3}}, SelectCase{"CodeRefused", false, {2, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, ARowCountBelowTheCurrentRowMovesItToTheLastRowThroughOnSelectCell)
{
    TDrawGrid& grid = NewGrid(10);
    ASSERT_TRUE(headless::ClickCell(grid, 3, 8));
    asked.clear();
    grid.SetRowCount(5);
    EXPECT_EQ(asked, std::vector<TGridCoord>{(TGridCoord{3, 4})});
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(grid.Col(), 3);
    // A refusal cannot keep a row that is gone.
    allow = false;
    grid.SetRowCount(3);
    EXPECT_EQ(grid.Row(), 2);
    // Growing, or staying above the current row, asks nothing.
    asked.clear();
    grid.SetRowCount(8);
    grid.SetRowCount(3);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(grid.Row(), 2);
}

TEST_F(GridTest, TheHeaderIsNeverCurrentAndSettingTheSameRowAsksNothing)
{
    TDrawGrid& grid = NewGrid(5);
    for (int col = 0; col < 6; ++col) ASSERT_TRUE(headless::ClickCell(grid, col, 0));
    grid.SetRow(0);
    grid.SetRow(1);
    headless::PressKey(*form_, vkUp);
    headless::PressKey(*form_, vkHome, {ssCtrl});
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(TGridCoord({grid.Col(), grid.Row()}), (TGridCoord{0, 1}));
    // A click on the current cell asks again, as a click does.
    ASSERT_TRUE(headless::ClickCell(grid, 0, 1));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(GridTest, PaintingFillsEachCellForItsStateBeforeOnDrawCellAndFramesTheFocusedOne)
{
    TDrawGrid& grid = NewGrid(4);
    std::vector<std::pair<TGridCoord, TGridDrawState>> drawn;
    grid.OnDrawCell = [&](TObject*, int col, int row, TRect rect, TGridDrawState state) {
        drawn.push_back({TGridCoord{col, row}, state});
        EXPECT_EQ(rect, grid.CellRect(col, row));
        bool highlighted = state.Contains(gdSelected) &&
                           (!state.Contains(gdFocused) || grid.Options().Contains(goDrawFocusSelected));
        EXPECT_EQ(grid.Canvas().Brush.Color, state.Contains(gdFixed) ? clBtnFace : highlighted ? clHighlight : clWindow);
    };
    ASSERT_TRUE(headless::ClickCell(grid, 1, 2));
    headless::Recording paint = headless::Paint(grid);
    EXPECT_EQ(drawn.size(), 24u);
    for (const auto& d : drawn) {
        bool current = d.first == TGridCoord{1, 2};
        EXPECT_EQ(d.second.Contains(gdFixed), d.first.Y == 0);
        EXPECT_EQ(d.second.Contains(gdSelected), current);
        EXPECT_EQ(d.second.Contains(gdFocused), current);
    }
    ASSERT_NE(paint.FocusFrame(), nullptr);
    EXPECT_EQ(paint.FocusFrame()->rect, grid.CellRect(1, 2));
    // The header's raised edge and the lines: black in the header, silver between cells.
    auto fills = paint.FillsOf(Rect(50, 0, 51, 21));
    ASSERT_FALSE(fills.empty());
    EXPECT_EQ(fills.back()->color, clBlack);
    ASSERT_FALSE(paint.FillsOf(Rect(50, 21, 51, 84)).empty());
    EXPECT_EQ(paint.FillsOf(Rect(50, 21, 51, 84)).back()->color, clSilver);
    EXPECT_EQ(paint.FillsOf(Rect(0, 0, 50, 1)).back()->color, clBtnHighlight);
    EXPECT_EQ(paint.FillsOf(Rect(0, 19, 50, 20)).back()->color, clBtnShadow);
    // Without goDrawFocusSelected the focused cell keeps the grid's colour.
    grid.SetOptions({goFixedHorzLine, goHorzLine});
    drawn.clear();
    paint = headless::Paint(grid);
    EXPECT_EQ(paint.FillsOf(grid.CellRect(1, 2)).front()->color, clWindow);
    EXPECT_NE(paint.FocusFrame(), nullptr);
}

TEST_F(GridTest, TheCurrentCellLosesItsFrameButKeepsTheSelectionWhenTheFocusGoes)
{
    TDrawGrid& grid = NewGrid(4);
    TButton& other = Add<TButton>(*form_, 0, 250, 90, 24);
    ASSERT_TRUE(headless::ClickCell(grid, 1, 2));
    other.SetFocus();
    headless::Recording paint = headless::Paint(grid);
    EXPECT_EQ(paint.FocusFrame(), nullptr);
    EXPECT_EQ(paint.FillsOf(grid.CellRect(1, 2)).front()->color, clHighlight);
}

TEST_F(GridTest, RowsThatDoNotFitScrollWithTheKeyboardTheBarAndTheWheel)
{
    TDrawGrid& grid = NewGrid(51, 400, 200);
    // Inside the edge 396 x 196: the header and 8 rows fit wholly, and with the vertical bar the
    // 306 pixels of columns still do.
    const TScrollBarState& v = grid.ScrollBarState(sbVertical);
    const TScrollBarState& h = grid.ScrollBarState(sbHorizontal);
    EXPECT_TRUE(v.Visible);
    EXPECT_FALSE(h.Visible);
    EXPECT_EQ(grid.ClientWidth(), 400 - 4 - 17);
    EXPECT_EQ(grid.ClientHeight(), 196);
    EXPECT_EQ(grid.VisibleRowCount(), 8);
    grid.SetFocus();
    headless::PressKey(*form_, vkNext);
    EXPECT_EQ(grid.Row(), 9);
    EXPECT_EQ(grid.TopRow(), 2) << "the current row in view at the bottom";
    EXPECT_EQ(v.Position, 1);
    headless::PressKey(*form_, vkEnd, {ssCtrl});
    EXPECT_EQ(grid.Row(), 50);
    EXPECT_EQ(grid.TopRow(), 43);
    EXPECT_EQ(v.Position + v.Page - 1, v.Max) << "the thumb at the end";
    ASSERT_TRUE(headless::Scroll(grid, sbVertical, scTop));
    EXPECT_EQ(grid.TopRow(), 1);
    EXPECT_EQ(grid.Row(), 50) << "scrolling moves the view, not the selection";
    ASSERT_TRUE(headless::Scroll(grid, sbVertical, scTrack, 10));
    EXPECT_EQ(grid.TopRow(), 11);
    grid.PeerMouseWheel(-120);
    EXPECT_EQ(grid.TopRow(), 14);
    // Wider columns bring the horizontal bar, and Right scrolls them in.
    for (int c = 0; c < 6; ++c) grid.SetColWidths(c, 120);
    EXPECT_TRUE(h.Visible);
    EXPECT_EQ(grid.ClientHeight(), 196 - 17);
    headless::PressKey(*form_, vkEnd);
    EXPECT_EQ(grid.Col(), 5);
    EXPECT_GT(grid.LeftCol(), 0);
    EXPECT_FALSE(grid.CellRect(5, grid.Row()).IsEmpty());
    EXPECT_TRUE(grid.CellRect(0, grid.Row()).IsEmpty()) << "scrolled out of view";
}

TEST_F(GridTest, TheUserSizesAColumnByDraggingItsBorderInTheHeader)
{
    TDrawGrid& grid = NewGrid(4);
    ASSERT_TRUE(headless::MouseMove(grid, 100, 10));  // the border after column 1
    EXPECT_EQ(headless::StateOf(grid).cursor, crHSplit);
    ASSERT_TRUE(headless::MouseMove(grid, 120, 10));
    EXPECT_EQ(headless::StateOf(grid).cursor, crDefault);
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, 101, 10));
    EXPECT_TRUE(headless::StateOf(grid).captured);
    ASSERT_TRUE(headless::MouseMove(grid, 141, 10, {ssLeft}));
    ASSERT_TRUE(headless::MouseUp(grid, mbLeft, 141, 10));
    EXPECT_FALSE(headless::StateOf(grid).captured);
    EXPECT_EQ(grid.ColWidths(1), 90);
    EXPECT_EQ(grid.CellRect(2, 1).Left, 51 + 91);
    EXPECT_TRUE(asked.empty()) << "sizing selects nothing";
    // At the same place in a data row the press selects the cell.
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, 141, 30));
    headless::MouseUp(grid, mbLeft, 141, 30);
    EXPECT_EQ(TGridCoord({grid.Col(), grid.Row()}), (TGridCoord{1, 1}));
    // Without goColSizing the border is no handle.
    grid.SetOptions({goFixedVertLine, goFixedHorzLine});
    EXPECT_EQ(grid.SizingColumnAt(141, 10), -1);
}

TEST_F(GridTest, MouseCoordAndCellRectAgreeIncludingTheLines)
{
    TDrawGrid& grid = NewGrid(4);
    EXPECT_EQ(grid.CellRect(0, 0), Bounds(0, 0, 50, 20));
    EXPECT_EQ(grid.CellRect(2, 3), Bounds(102, 63, 50, 20));
    EXPECT_EQ(grid.MouseCoord(50, 20), (TGridCoord{0, 0})) << "a line belongs to the cell before it";
    EXPECT_EQ(grid.MouseCoord(51, 21), (TGridCoord{1, 1}));
    EXPECT_EQ(grid.MouseCoord(350, 10), (TGridCoord{-1, -1})) << "right of the last column";
    EXPECT_EQ(grid.MouseCoord(10, 150), (TGridCoord{-1, -1})) << "below the last row";
}

}  // namespace
