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

// The start of the name selects the way of moving (Mouse, Keyboard or Code), so a new case must
// begin with one of these words or the test makes no move.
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
    // The click goes from (0, 1) to (2, 3) in a single step, so a refusal leaves the cell where it
    // started.
    if (how.rfind("Mouse", 0) == 0) {
        allow = GetParam().allow;
        ASSERT_TRUE(headless::ClickCell(grid, 2, 3));
    }
    if (how.rfind("Keyboard", 0) == 0) {
        grid.SetFocus();
        // The keys move one cell at a time: (1, 1), (2, 1), (2, 2), (2, 3). Only the last step,
        // Down from row 2, gets the answer under test, so a refusal leaves (2, 2). Clearing asked
        // before each key leaves just the question of the last one.
        for (WORD key : {vkRight, vkRight, vkDown, vkDown}) {
            allow = true;
            asked.clear();
            if (key == vkDown && grid.Row() == 2) allow = GetParam().allow;
            headless::PressKey(*form_, key);
        }
    }
    if (how.rfind("Code", 0) == 0) {
        // Column and row are set separately, and each asks for itself. The first is allowed and
        // reaches (2, 1), which is where a refused SetRow leaves the cell.
        grid.SetCol(2);
        asked.clear();
        allow = GetParam().allow;
        grid.SetRow(3);
    }
    // Stops the test before back() is called on an empty vector.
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
    // Row 8 no longer exists, so the current cell moves to the last row, 4, in the same column and
    // with one question.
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
    // The current row 2 is still the last of three rows, so nothing has to move and the refusal
    // still in force is never consulted.
    grid.SetRowCount(3);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(grid.Row(), 2);
}

TEST_F(GridTest, TheHeaderIsNeverCurrentAndSettingTheSameRowAsksNothing)
{
    TDrawGrid& grid = NewGrid(5);
    // ClickCell succeeds on the header, yet neither these clicks nor the calls and keys below may
    // ask. SetRow(0) names the fixed row, SetRow(1) the current one, and Up and Ctrl+Home have
    // nowhere to go from (0, 1).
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
        // The brush must already hold the cell's colour when the handler runs, so that a handler
        // which only writes text gets the right background. Fixed wins over highlighted, and
        // highlighted over the plain window colour.
        EXPECT_EQ(grid.Canvas().Brush.Color, state.Contains(gdFixed) ? clBtnFace : highlighted ? clHighlight : clWindow);
    };
    ASSERT_TRUE(headless::ClickCell(grid, 1, 2));
    headless::Recording paint = headless::Paint(grid);
    // 6 columns by 4 rows, header included, all fit in the grid, so each cell is drawn once.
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
    // The last fill of an area is the one left visible, hence back(); front() further down gives
    // the first fill, the cell's background.
    EXPECT_EQ(fills.back()->color, clBlack);
    ASSERT_FALSE(paint.FillsOf(Rect(50, 21, 51, 84)).empty());
    // The line after column 0 is at x = 50 and runs below the header from 21 to 84, the three data
    // rows of 21 pixels each.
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
    // A cell that is selected but not focused is highlighted whatever goDrawFocusSelected says.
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
    // Column 1 spans 51 to 101 and its line lies at x = 101. The press only has to be near it, as
    // the cursor change at 100 shows, and the mouse stays captured until the release.
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, 101, 10));
    EXPECT_TRUE(headless::StateOf(grid).captured);
    ASSERT_TRUE(headless::MouseMove(grid, 141, 10, {ssLeft}));
    ASSERT_TRUE(headless::MouseUp(grid, mbLeft, 141, 10));
    EXPECT_FALSE(headless::StateOf(grid).captured);
    // The width grows by the distance dragged, 141 - 101 = 40, from 50 to 90. Column 2 then starts
    // after column 0 with its line (51) and column 1 with its line (91).
    EXPECT_EQ(grid.ColWidths(1), 90);
    EXPECT_EQ(grid.CellRect(2, 1).Left, 51 + 91);
    EXPECT_TRUE(asked.empty()) << "sizing selects nothing";
    // At the same place in a data row the press selects the cell.
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, 141, 30));
    headless::MouseUp(grid, mbLeft, 141, 30);
    EXPECT_EQ(TGridCoord({grid.Col(), grid.Row()}), (TGridCoord{1, 1}));
    // Without goColSizing the border is no handle.
    grid.SetOptions({goFixedVertLine, goFixedHorzLine});
    // The border now lies at x = 141, so the point would be a handle if the option were on; -1
    // stands for no column.
    EXPECT_EQ(grid.SizingColumnAt(141, 10), -1);
}

TEST_F(GridTest, MouseCoordAndCellRectAgreeIncludingTheLines)
{
    TDrawGrid& grid = NewGrid(4);
    EXPECT_EQ(grid.CellRect(0, 0), Bounds(0, 0, 50, 20));
    // Two columns of 51 and three rows of 21 come before this cell, which gives 102 and 63. The
    // rectangle itself leaves out the lines.
    EXPECT_EQ(grid.CellRect(2, 3), Bounds(102, 63, 50, 20));
    EXPECT_EQ(grid.MouseCoord(50, 20), (TGridCoord{0, 0})) << "a line belongs to the cell before it";
    EXPECT_EQ(grid.MouseCoord(51, 21), (TGridCoord{1, 1}));
    // The columns end at 6 * 51 = 306 and the rows at 4 * 21 = 84; a point outside either range
    // gives -1 for both coordinates.
    EXPECT_EQ(grid.MouseCoord(350, 10), (TGridCoord{-1, -1})) << "right of the last column";
    EXPECT_EQ(grid.MouseCoord(10, 150), (TGridCoord{-1, -1})) << "below the last row";
}

}  // namespace

namespace {

// The lines below each row: black under the header, silver under the data rows, across every
// column and its line; nothing drawn in a cell's own pixels but its fill, text and, for the
// header only, the raised edge.
TEST_F(GridTest, LinesRunBelowEachRowAndOnlyTheHeaderHasRaisedEdges)
{
    TDrawGrid& grid = NewGrid(4);
    headless::Recording paint = headless::Paint(grid);
    const int right = 6 * 51;
    for (int row = 0; row < 4; ++row) {
        int y = 21 * row + 20;
        auto fills = paint.FillsOf(Rect(0, y, right, y + 1));
        ASSERT_EQ(fills.size(), 1u) << "the line below row " << row;
        EXPECT_EQ(fills[0]->color, row == 0 ? clBlack : clSilver) << row;
    }
    for (const auto& op : paint.ops) {
        if (op.kind != headless::DrawOp::Fill || op.rect.Height() != 1) continue;
        bool rowLine = op.rect.Top % 21 == 20 && op.rect.Left == 0 && op.rect.Right == right;
        bool edge = op.color == clBtnHighlight || op.color == clBtnShadow;
        EXPECT_TRUE(rowLine || (edge && op.rect.Bottom <= 20)) << "a 1-pixel fill at y " << op.rect.Top;
    }
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 6; ++col) {
            TRect cell = grid.CellRect(col, row);
            const std::vector<TRect> edges = {Rect(cell.Left, cell.Top, cell.Right, cell.Top + 1),
                                              Rect(cell.Left, cell.Top, cell.Left + 1, cell.Bottom),
                                              Rect(cell.Left, cell.Bottom - 1, cell.Right, cell.Bottom),
                                              Rect(cell.Right - 1, cell.Top, cell.Right, cell.Bottom)};
            for (size_t e = 0; e < edges.size(); ++e) {
                auto fills = paint.FillsOf(edges[e]);
                TColor expected = e < 2 ? clBtnHighlight : clBtnShadow;
                if (row == 0) {
                    ASSERT_EQ(fills.size(), 1u) << col << " edge " << e;
                    EXPECT_EQ(fills[0]->color, expected) << col << " edge " << e;
                } else {
                    EXPECT_TRUE(fills.empty()) << "cell " << col << "," << row << " edge " << e;
                }
            }
        }
}

struct PressCase {
    int x, y;
    TGridCoord cell;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.x << "," << c.y; }

class Pressing : public GridTest, public ::testing::WithParamInterface<PressCase> {};

// Columns of 50 with a line after each, rows of 20 likewise, the header 21 high: every pixel of a
// cell, its line included, selects it.
TEST_P(Pressing, AnyPixelOfACellSelectsIt)
{
    TDrawGrid& grid = NewGrid(4);
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, GetParam().x, GetParam().y));
    headless::MouseUp(grid, mbLeft, GetParam().x, GetParam().y);
    EXPECT_EQ(TGridCoord({grid.Col(), grid.Row()}), GetParam().cell);
    EXPECT_EQ(asked, std::vector<TGridCoord>{GetParam().cell});
}

INSTANTIATE_TEST_SUITE_P(Pixels, Pressing,
                         ::testing::Values(PressCase{0, 50, {0, 2}}, PressCase{0, 21, {0, 1}}, PressCase{50, 62, {0, 2}},
                                           PressCase{51, 63, {1, 3}}, PressCase{305, 83, {5, 3}}),
                         [](const auto& info) { return "At" + std::to_string(info.param.x) + "_" + std::to_string(info.param.y); });

class Sizing : public GridTest, public ::testing::WithParamInterface<int> {};

// A drag on the border of any column, the first included, holds the mouse until the button is
// released.
TEST_P(Sizing, EndingTheDragOfAColumnBorderReleasesTheMouse)
{
    const int col = GetParam();
    TDrawGrid& grid = NewGrid(4);
    const int border = 51 * col + 50;
    ASSERT_EQ(grid.SizingColumnAt(border, 10), col);
    ASSERT_TRUE(headless::MouseDown(grid, mbLeft, border, 10));
    EXPECT_TRUE(headless::StateOf(grid).captured);
    ASSERT_TRUE(headless::MouseMove(grid, border + 20, 10, {ssLeft}));
    EXPECT_EQ(grid.ColWidths(col), 70);
    ASSERT_TRUE(headless::MouseUp(grid, mbLeft, border + 20, 10));
    EXPECT_FALSE(headless::StateOf(grid).captured);
    ASSERT_TRUE(headless::MouseMove(grid, border + 40, 10));
    EXPECT_EQ(grid.ColWidths(col), 70) << "the drag is over";
}

INSTANTIATE_TEST_SUITE_P(Columns, Sizing, ::testing::Range(0, 6),
                         [](const auto& info) { return "Column" + std::to_string(info.param); });

// Six columns of 120 in a grid 396 pixels wide inside its edge: the last three fit, so the bar
// runs over positions 0 to 5 with a thumb of three.
TEST_F(GridTest, TheHorizontalBarScrollsColumnsWiderThanTheGridAndSizesItsThumb)
{
    TDrawGrid& grid = NewGrid(4);
    for (int c = 0; c < 6; ++c) grid.SetColWidths(c, 120);
    const TScrollBarState& h = grid.ScrollBarState(sbHorizontal);
    ASSERT_TRUE(h.Visible);
    EXPECT_FALSE(grid.ScrollBarState(sbVertical).Visible);
    EXPECT_EQ(h.Max, 5);
    EXPECT_EQ(h.Page, 3);
    EXPECT_EQ(h.Position, 0);
    EXPECT_EQ(headless::StateOf(grid).horizontal, h) << "what the window shows";
    const std::vector<std::pair<TScrollCode, int>> steps = {
        {scLineDown, 1}, {scLineDown, 2}, {scLineUp, 1}, {scBottom, 3}, {scLineDown, 3}, {scTop, 0}, {scPageDown, 3}};
    for (const auto& step : steps) {
        ASSERT_TRUE(headless::Scroll(grid, sbHorizontal, step.first));
        EXPECT_EQ(grid.LeftCol(), step.second) << "scroll code " << step.first;
        EXPECT_EQ(h.Position, step.second);
        EXPECT_EQ(grid.CellRect(step.second, 1).Left, 0) << "the first column in view at the left edge";
    }
    ASSERT_TRUE(headless::Scroll(grid, sbHorizontal, scTrack, 2));
    EXPECT_EQ(grid.LeftCol(), 2);
    EXPECT_TRUE(grid.CellRect(1, 1).IsEmpty());
    EXPECT_EQ(grid.TopRow(), 1) << "the rows stay";
    // Narrow again, the bar goes and every column is in view.
    for (int c = 0; c < 6; ++c) grid.SetColWidths(c, 50);
    EXPECT_FALSE(h.Visible);
    EXPECT_EQ(grid.LeftCol(), 0);
}

// 26 pixels inside the edge: the header and 5 pixels of one row. The current row is the one in
// view, however far the keyboard moves it.
TEST_F(GridTest, AGridShorterThanOneRowKeepsTheCurrentRowInView)
{
    TDrawGrid& grid = NewGrid(10, 400, 30);
    ASSERT_EQ(grid.ClientHeight(), 26);
    EXPECT_EQ(grid.VisibleRowCount(), 0);
    grid.SetFocus();
    for (int row = 2; row <= 4; ++row) {
        headless::PressKey(*form_, vkDown);
        EXPECT_EQ(grid.Row(), row);
        EXPECT_EQ(grid.TopRow(), row) << "scrolled to the current row";
        EXPECT_EQ(grid.CellRect(0, row).Top, 21);
    }
    headless::PressKey(*form_, vkEnd, {ssCtrl});
    EXPECT_EQ(grid.TopRow(), 9);
    headless::PressKey(*form_, vkHome, {ssCtrl});
    EXPECT_EQ(grid.TopRow(), 1);
}

}  // namespace
