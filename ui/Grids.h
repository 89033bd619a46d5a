// The owner-drawn grid, entirely in common code on a plain window of the backend: layout, hit
// testing, the current cell and OnSelectCell (mouse, keyboard, Col/Row from code, a row count
// that drops below the current row), scrolling, column sizing with the mouse, and painting of
// backgrounds, lines, 3D header edges and the focus frame around OnDrawCell. Its fixed rows are
// the header; it has no fixed columns, and at least one row and column beyond the header.
#pragma once

#include "ui/Controls.h"

#include <vector>

enum TGridOption {
    goFixedVertLine,
    goFixedHorzLine,
    goVertLine,
    goHorzLine,
    goRangeSelect,
    goDrawFocusSelected,
    goColSizing,
    goRowSelect,
};
using TGridOptions = TSet<TGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSet<TGridDrawStateItem>;

struct TGridCoord {
    int X = -1;
    int Y = -1;
    bool operator==(const TGridCoord& o) const { return X == o.X && Y == o.Y; }
    bool operator!=(const TGridCoord& o) const { return !(*this == o); }
};

struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TGridRect& o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

using TDrawCellEvent = TEvent<TObject*, int, int, TRect, TGridDrawState>;
using TSelectCellEvent = TEvent<TObject*, int, int, bool&>;

class TDrawGrid : public TWinControl {
public:
    explicit TDrawGrid(TComponent* owner);

    int ColCount() const { return colCount_; }
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    // A current row beyond the new last row moves to the last row through OnSelectCell.
    void SetRowCount(int count);
    int FixedRows() const { return fixedRows_; }
    void SetFixedRows(int count);

    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultRowHeight(int height);
    int ColWidths(int col) const;
    void SetColWidths(int col, int width);
    static constexpr int DefaultColWidth = 64;  // of a new column
    int RowHeights(int) const { return defaultRowHeight_; }
    int GridLineWidth() const { return gridLineWidth_; }
    void SetGridLineWidth(int width);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);

    int Col() const { return current_.X; }
    int Row() const { return current_.Y; }
    // Through OnSelectCell, when the cell changes; refused, nothing moves.
    void SetCol(int col);
    void SetRow(int row);
    TGridRect Selection() const;
    int TopRow() const { return topLeft_.Y; }
    void SetTopRow(int row);
    int LeftCol() const { return topLeft_.X; }
    void SetLeftCol(int col);
    // Rows that fit wholly below the fixed ones; columns that fit wholly.
    int VisibleRowCount() const;
    int VisibleColCount() const;

    bool DefaultDrawing = true;
    TColor FixedColor = clBtnFace;
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle style);
    const TScrollBarState& ScrollBarState(TScrollBarKind kind) const
    {
        return kind == sbVertical ? vertical_ : horizontal_;
    }

    // Client coordinates of a cell; empty when it is not in view.
    TRect CellRect(int col, int row) const;
    // The cell at a client point; (-1, -1) outside every cell.
    TGridCoord MouseCoord(int x, int y) const;
    // The column whose right border is under x in the header, for sizing; -1 for none.
    int SizingColumnAt(int x, int y) const;

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;

    int ClientWidth() const override;
    int ClientHeight() const override;

    // The backend reports.
    void PeerScroll(TScrollBarKind kind, TScrollCode code, int position);
    void PeerMouseWheel(int delta);  // 120 a notch, positive away from the user

protected:
    void Paint(TCanvas& canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    bool KeyDown(WORD& key, TShiftState shift) override;
    void FocusChanged(bool focused) override;
    void BoundsChanged(bool resized) override;
    void PeerCreated() override;

private:
    int VertLineWidth() const;
    int HorzLineWidth() const;
    int FixedHeight() const;  // fixed rows with their lines
    int ColumnsWidth(int first, int last) const;  // cells and lines of first..last
    int RowsHeight(int first, int last) const;
    int MaxTopRow() const;
    int MaxLeftCol() const;
    bool SelectCell(int col, int row);
    bool MoveCurrent(int col, int row);
    void ScrollInView(TGridCoord cell);
    void ClampTopLeft();
    void UpdateScrollRange();
    void SizeChanged();
    void DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, bool focused);

    int colCount_ = 5;
    int rowCount_ = 5;
    int fixedRows_ = 1;
    int defaultRowHeight_ = 24;
    int gridLineWidth_ = 1;
    std::vector<int> colWidths_;
    TGridOptions options_{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
    TGridCoord current_{0, 1};
    TGridCoord topLeft_{0, 1};
    TBorderStyle borderStyle_ = bsSingle;
    TScrollStyle scrollBars_ = ssBoth;
    TScrollBarState vertical_;
    TScrollBarState horizontal_;
    int sizingCol_ = -1;
    int sizingOffset_ = 0;
};
