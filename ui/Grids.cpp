#include "ui/Grids.h"

#include "ui/Forms.h"

#include <algorithm>

namespace {

// The width of a cell's sizing zone on either side of its right border, in pixels.
constexpr int SizingZone = 3;
// Lines in the header and fixed columns, and between the other cells.
constexpr TColor FixedLineColor = clBlack;
constexpr TColor CellLineColor = clSilver;

}  // namespace

TDrawGrid::TDrawGrid(TComponent* owner) : TWinControl(owner, ckDrawGrid)
{
    SetTabStop(true);
    SetColor(clWindow);
    colWidths_.assign(static_cast<size_t>(colCount_), DefaultColWidth);
}

// ---- sizes and geometry ----

int TDrawGrid::VertLineWidth() const
{
    // Either option reserves the line's room beside every column, fixed or not, so that one width
    // serves the whole layout; Paint decides which stretches get drawn.
    return options_.Contains(goVertLine) || options_.Contains(goFixedVertLine) ? gridLineWidth_ : 0;
}

int TDrawGrid::HorzLineWidth() const
{
    return options_.Contains(goHorzLine) || options_.Contains(goFixedHorzLine) ? gridLineWidth_ : 0;
}

int TDrawGrid::ColWidths(int col) const
{
    // A column outside the grid measures 0, so callers may probe past the ends without a check.
    if (col < 0 || col >= colCount_) return 0;
    return colWidths_[static_cast<size_t>(col)];
}

int TDrawGrid::ColumnsWidth(int first, int last) const
{
    // An empty range gives 0. FixedWidth relies on that without fixed columns, when it asks for 0
    // to -1. With the default sizes one column takes 64 + 1 = 65 pixels.
    int width = 0;
    for (int c = first; c <= last; ++c) width += ColWidths(c) + VertLineWidth();
    return width;
}

int TDrawGrid::RowsHeight(int first, int last) const
{
    int height = 0;
    for (int r = first; r <= last; ++r) height += RowHeights(r) + HorzLineWidth();
    return height;
}

int TDrawGrid::FixedHeight() const { return RowsHeight(0, fixedRows_ - 1); }

int TDrawGrid::ClientWidth() const
{
    if (peer_) return peer_->ClientSize().cx;
    // Before a peer exists the client size is estimated from the control's own size, less 4 pixels
    // for a single border and not below 0.
    return (std::max)(0, Width() - (borderStyle_ == bsSingle ? 4 : 0));
}

int TDrawGrid::ClientHeight() const
{
    if (peer_) return peer_->ClientSize().cy;
    return (std::max)(0, Height() - (borderStyle_ == bsSingle ? 4 : 0));
}

// The furthest the grid scrolls down: goes up from the last row while one more row, with its line,
// still fits below the fixed rows. With 5 rows of 24 + 1 pixels, one of them fixed, and a client
// height of 110, 85 pixels remain; rows 4, 3 and 2 use 75, so the result is 2. A last row that is
// too tall still counts as the top row.
int TDrawGrid::MaxTopRow() const
{
    int available = ClientHeight() - FixedHeight();
    int top = rowCount_ - 1;
    int used = RowsHeight(top, top);
    while (top > fixedRows_ && used + RowsHeight(top - 1, top - 1) <= available) {
        --top;
        used += RowsHeight(top, top);
    }
    return (std::max)(top, fixedRows_);
}

int TDrawGrid::MaxLeftCol() const
{
    int available = ClientWidth();
    int left = colCount_ - 1;
    int used = ColumnsWidth(left, left);
    while (left > 0 && used + ColumnsWidth(left - 1, left - 1) <= available) {
        --left;
        used += ColumnsWidth(left, left);
    }
    return left;
}

// Counts whole rows from the top row down. The line under the last one may fall outside the client
// area, since the test adds the row's height without it.
int TDrawGrid::VisibleRowCount() const
{
    int y = FixedHeight(), count = 0;
    for (int r = topLeft_.Y; r < rowCount_; ++r) {
        if (y + RowHeights(r) > ClientHeight()) break;
        ++count;
        y += RowHeights(r) + HorzLineWidth();
    }
    return count;
}

int TDrawGrid::VisibleColCount() const
{
    int x = 0, count = 0;
    for (int c = topLeft_.X; c < colCount_; ++c) {
        if (x + ColWidths(c) > ClientWidth()) break;
        ++count;
        x += ColWidths(c) + VertLineWidth();
    }
    return count;
}

TRect TDrawGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_) return TRect{};
    if (col < topLeft_.X || (row >= fixedRows_ && row < topLeft_.Y)) return TRect{};
    int x = ColumnsWidth(topLeft_.X, col - 1);
    int y = row < fixedRows_ ? RowsHeight(0, row - 1) : FixedHeight() + RowsHeight(topLeft_.Y, row - 1);
    if (x >= ClientWidth() || y >= ClientHeight()) return TRect{};
    return Bounds(x, y, ColWidths(col), RowHeights(row));
}

TGridCoord TDrawGrid::MouseCoord(int x, int y) const
{
    TGridCoord cell;
    if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return cell;
    int left = 0;
    for (int c = topLeft_.X; c < colCount_; ++c) {
        int right = left + ColWidths(c) + VertLineWidth();
        if (x < right) {
            cell.X = c;
            break;
        }
        left = right;
    }
    int top = 0;
    for (int r = 0; r < rowCount_; ++r) {
        if (r >= fixedRows_ && r < topLeft_.Y) continue;
        int bottom = top + RowHeights(r) + HorzLineWidth();
        if (y < bottom) {
            cell.Y = r;
            break;
        }
        top = bottom;
    }
    if (cell.X < 0 || cell.Y < 0) return TGridCoord{};
    return cell;
}

int TDrawGrid::SizingColumnAt(int x, int y) const
{
    if (!options_.Contains(goColSizing) || y < 0 || y >= FixedHeight()) return -1;
    int left = 0;
    for (int c = topLeft_.X; c < colCount_ && left < ClientWidth(); ++c) {
        int border = left + ColWidths(c);
        if (x >= border - SizingZone && x < border + VertLineWidth() + SizingZone) return c;
        left = border + VertLineWidth();
    }
    return -1;
}

// ---- properties ----

void TDrawGrid::SetColCount(int count)
{
    if (count == colCount_) return;
    colCount_ = count;
    colWidths_.resize(static_cast<size_t>(count), DefaultColWidth);
    if (current_.X >= count) current_.X = count - 1;
    SizeChanged();
}

void TDrawGrid::SetRowCount(int count)
{
    if (count == rowCount_) return;
    rowCount_ = count;
    if (current_.Y >= count) {
        // The current row cannot stay beyond the last: the handler hears of the move, and a
        // refusal cannot keep a row that is gone.
        int row = count - 1;
        SelectCell(current_.X, row);
        current_.Y = row;
    }
    SizeChanged();
}

void TDrawGrid::SetFixedRows(int count)
{
    if (count < 0 || count >= rowCount_) return;
    fixedRows_ = count;
    current_.Y = topLeft_.Y = fixedRows_;
    SizeChanged();
}

void TDrawGrid::SetDefaultRowHeight(int height)
{
    defaultRowHeight_ = height;
    SizeChanged();
}

void TDrawGrid::SetColWidths(int col, int width)
{
    if (col < 0 || col >= colCount_) return;
    if (colWidths_[static_cast<size_t>(col)] == width) return;
    colWidths_[static_cast<size_t>(col)] = width;
    SizeChanged();
}

void TDrawGrid::SetGridLineWidth(int width)
{
    gridLineWidth_ = width;
    SizeChanged();
}

void TDrawGrid::SetOptions(TGridOptions options)
{
    options_ = options;
    SizeChanged();
}

void TDrawGrid::SetBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    // PeerCreated runs again to send the bars afresh and measure the client area under the new
    // border. Without a peer the style still counts, as ClientWidth and ClientHeight read it.
    if (peer_) PeerCreated();
}

void TDrawGrid::SetScrollBars(TScrollStyle style)
{
    scrollBars_ = style;
    SizeChanged();
}

// The bounds are inclusive: both corners are the current cell, and DrawCell compares with <= on
// each side.
TGridRect TDrawGrid::Selection() const { return TGridRect{current_.X, current_.Y, current_.X, current_.Y}; }

void TDrawGrid::SetCol(int col)
{
    if (col < 0 || col >= colCount_ || col == current_.X) return;
    MoveCurrent(col, current_.Y);
}

void TDrawGrid::SetRow(int row)
{
    if (row < fixedRows_ || row >= rowCount_ || row == current_.Y) return;
    MoveCurrent(current_.X, row);
}

void TDrawGrid::SetTopRow(int row)
{
    // Out of range rows are pulled to the nearest end, which lets PeerScroll and PeerMouseWheel
    // pass overshooting values.
    row = (std::max)(fixedRows_, (std::min)(row, MaxTopRow()));
    if (row == topLeft_.Y) return;
    topLeft_.Y = row;
    UpdateScrollRange();
    Invalidate();
}

void TDrawGrid::SetLeftCol(int col)
{
    col = (std::max)(0, (std::min)(col, MaxLeftCol()));
    if (col == topLeft_.X) return;
    topLeft_.X = col;
    UpdateScrollRange();
    Invalidate();
}

// ---- the current cell ----

bool TDrawGrid::SelectCell(int col, int row)
{
    // The answer starts as yes, and a handler has to clear it to refuse.
    bool canSelect = true;
    OnSelectCell(this, col, row, canSelect);
    return canSelect;
}

// Moves to a cell the caller has already checked to be an ordinary one. The event comes first, so
// a refusal leaves the current cell and the scroll position as they were.
bool TDrawGrid::MoveCurrent(int col, int row)
{
    if (!SelectCell(col, row)) return false;
    current_ = TGridCoord{col, row};
    ScrollInView(current_);
    Invalidate();
    return true;
}

void TDrawGrid::ScrollInView(TGridCoord cell)
{
    TGridCoord topLeft = topLeft_;
    if (cell.Y >= fixedRows_) {
        if (cell.Y < topLeft.Y) topLeft.Y = cell.Y;
        int available = ClientHeight() - FixedHeight();
        while (topLeft.Y < cell.Y && RowsHeight(topLeft.Y, cell.Y - 1) + RowHeights(cell.Y) > available) ++topLeft.Y;
    }
    if (cell.X < topLeft.X) topLeft.X = cell.X;
    while (topLeft.X < cell.X && ColumnsWidth(topLeft.X, cell.X - 1) + ColWidths(cell.X) > ClientWidth()) ++topLeft.X;
    if (topLeft != topLeft_) {
        topLeft_ = topLeft;
        UpdateScrollRange();
        Invalidate();
    }
}

void TDrawGrid::ClampTopLeft()
{
    topLeft_.Y = (std::max)(fixedRows_, (std::min)(topLeft_.Y, MaxTopRow()));
    topLeft_.X = (std::max)(0, (std::min)(topLeft_.X, MaxLeftCol()));
}

void TDrawGrid::UpdateScrollRange()
{
    if (!peer_) return;
    for (int pass = 0; pass < 3; ++pass) {
        bool wantsVertical = scrollBars_ == ssVertical || scrollBars_ == ssBoth;
        bool wantsHorizontal = scrollBars_ == ssHorizontal || scrollBars_ == ssBoth;
        TScrollBarState v, h;
        v.Visible = wantsVertical && FixedHeight() + RowsHeight(fixedRows_, rowCount_ - 1) > ClientHeight();
        h.Visible = wantsHorizontal && ColumnsWidth(0, colCount_ - 1) > ClientWidth();
        bool changed = v.Visible != vertical_.Visible || h.Visible != horizontal_.Visible;
        ClampTopLeft();
        if (v.Visible) {
            v.Max = rowCount_ - fixedRows_ - 1;
            v.Page = rowCount_ - MaxTopRow();
            v.Position = topLeft_.Y - fixedRows_;
        }
        if (h.Visible) {
            h.Max = colCount_ - 1;
            h.Page = colCount_ - MaxLeftCol();
            h.Position = topLeft_.X;
        }
        if (v != vertical_) {
            vertical_ = v;
            peer_->SetScrollBar(sbVertical, v);
        }
        if (h != horizontal_) {
            horizontal_ = h;
            peer_->SetScrollBar(sbHorizontal, h);
        }
        // Showing or hiding a bar changes the client area: measure again.
        if (!changed) break;
    }
}

void TDrawGrid::SizeChanged()
{
    // The first update settles which bars show and so the final client size, the clamp then fits
    // the scroll position to it, and the second update sends that position to the bars. Without a
    // peer both updates return at once and the clamp does the work.
    UpdateScrollRange();
    ClampTopLeft();
    UpdateScrollRange();
    Invalidate();
}

// ---- what the user does ----

void TDrawGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TWinControl::MouseDown(button, shift, x, y);
    if (button != mbLeft) return;
    if (CanFocus()) SetFocus();
    int sizing = SizingColumnAt(x, y);
    if (sizing >= 0) {
        TRect cell = CellRect(sizing, 0);
        sizingCol_ = sizing;
        sizingOffset_ = cell.Right - x;
        if (peer_) peer_->SetMouseCapture(true);
        return;
    }
    TGridCoord cell = MouseCoord(x, y);
    // Fixed cells are never current: a click on the header moves nothing.
    if (cell.Y < fixedRows_) return;
    MoveCurrent(cell.X, cell.Y);
}

void TDrawGrid::MouseMove(TShiftState shift, int x, int y)
{
    TWinControl::MouseMove(shift, x, y);
    if (sizingCol_ >= 0) {
        TRect cell = CellRect(sizingCol_, 0);
        // At least 1 pixel is left, so a drag cannot shrink a column to nothing.
        SetColWidths(sizingCol_, (std::max)(1, x + sizingOffset_ - cell.Left));
        return;
    }
    if (peer_) peer_->SetCursor(SizingColumnAt(x, y) >= 0 ? crHSplit : Cursor());
}

void TDrawGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (sizingCol_ >= 0 && button == mbLeft) {
        // The sizing state ends before the capture is released, so mouse moves from then on no
        // longer change the width.
        sizingCol_ = -1;
        if (peer_) peer_->SetMouseCapture(false);
    }
    TWinControl::MouseUp(button, shift, x, y);
}

bool TDrawGrid::KeyDown(WORD& key, TShiftState shift)
{
    TGridCoord target = current_;
    int page = (std::max)(1, VisibleRowCount());
    bool ctrl = shift.Contains(ssCtrl);
    switch (key) {
    case vkUp: --target.Y; break;
    case vkDown: ++target.Y; break;
    case vkLeft: --target.X; break;
    case vkRight: ++target.X; break;
    case vkPrior: target.Y -= page; break;
    case vkNext: target.Y += page; break;
    case vkHome:
        if (ctrl) target.Y = fixedRows_;
        else target.X = 0;
        break;
    case vkEnd:
        if (ctrl) target.Y = rowCount_ - 1;
        else target.X = colCount_ - 1;
        break;
    default: return false;
    }
    target.X = (std::max)(0, (std::min)(target.X, colCount_ - 1));
    target.Y = (std::max)(fixedRows_, (std::min)(target.Y, rowCount_ - 1));
    if (target != current_) MoveCurrent(target.X, target.Y);
    return true;
}

// The focus frame and the highlight of the current cell both depend on the focus.
void TDrawGrid::FocusChanged(bool) { Invalidate(); }

void TDrawGrid::BoundsChanged(bool resized)
{
    TWinControl::BoundsChanged(resized);
    if (resized) SizeChanged();
}

void TDrawGrid::PeerCreated()
{
    TWinControl::PeerCreated();
    // The stored states must match what the peer shows, since UpdateScrollRange sends only
    // differences. Both sides start from hidden bars here, and SizeChanged then shows those that
    // are needed.
    vertical_ = horizontal_ = TScrollBarState{};
    peer_->SetScrollBar(sbVertical, vertical_);
    peer_->SetScrollBar(sbHorizontal, horizontal_);
    SizeChanged();
}

void TDrawGrid::PeerScroll(TScrollBarKind kind, TScrollCode code, int position)
{
    Application->Guard([&] {
        bool vertical = kind == sbVertical;
        int now = vertical ? topLeft_.Y : topLeft_.X;
        int first = vertical ? fixedRows_ : 0;
        int page = (std::max)(1, vertical ? VisibleRowCount() : VisibleColCount());
        int last = vertical ? MaxTopRow() : MaxLeftCol();
        int next = now;
        switch (code) {
        case scLineUp: next = now - 1; break;
        case scLineDown: next = now + 1; break;
        case scPageUp: next = now - page; break;
        case scPageDown: next = now + page; break;
        case scPosition:
        case scTrack: next = first + position; break;
        case scTop: next = first; break;
        case scBottom: next = last; break;
        case scEndScroll: return;
        }
        if (vertical) SetTopRow(next);
        else SetLeftCol(next);
    });
}

void TDrawGrid::PeerMouseWheel(int delta)
{
    // Three rows a notch, away from the user being up: a delta of 240 at top row 10 leads to row
    // 4.
    Application->Guard([&] { SetTopRow(topLeft_.Y - delta / 120 * 3); });
}

// ---- painting ----

void TDrawGrid::Paint(TCanvas& canvas)
{
    TRect client = ClientRect();
    bool focused = Focused();
    int lineW = VertLineWidth(), lineH = HorzLineWidth();
    std::vector<int> cols, xs, rows, ys;
    for (int c = topLeft_.X, x = 0; c < colCount_ && x < client.Right; ++c) {
        cols.push_back(c);
        xs.push_back(x);
        x += ColWidths(c) + lineW;
    }
    for (int r = 0, y = 0; r < rowCount_ && y < client.Bottom; ++r) {
        if (r >= fixedRows_ && r < topLeft_.Y) continue;
        rows.push_back(r);
        ys.push_back(y);
        y += RowHeights(r) + lineH;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < cols.size(); ++j)
            DrawCell(canvas, cols[j], rows[i], Bounds(xs[j], ys[i], ColWidths(cols[j]), RowHeights(rows[i])), focused);

    int gridRight = cols.empty() ? 0 : xs.back() + ColWidths(cols.back()) + lineW;
    int gridBottom = rows.empty() ? 0 : ys.back() + RowHeights(rows.back()) + lineH;
    int fixedBottom = FixedHeight();
    auto line = [&](const TRect& r, TColor color) {
        canvas.Brush.Color = color;
        canvas.FillRect(r);
    };
    for (size_t j = 0; j < cols.size() && lineW > 0; ++j) {
        int x = xs[j] + ColWidths(cols[j]);
        if (options_.Contains(goFixedVertLine)) line(Rect(x, 0, x + lineW, fixedBottom), FixedLineColor);
        if (options_.Contains(goVertLine)) line(Rect(x, fixedBottom, x + lineW, gridBottom), CellLineColor);
    }
    for (size_t i = 0; i < rows.size() && lineH > 0; ++i) {
        int y = ys[i] + RowHeights(rows[i]);
        bool fixedRow = rows[i] < fixedRows_;
        if (fixedRow && options_.Contains(goFixedHorzLine)) line(Rect(0, y, gridRight, y + lineH), FixedLineColor);
        if (!fixedRow && options_.Contains(goHorzLine)) line(Rect(0, y, gridRight, y + lineH), CellLineColor);
    }
    // What no cell covers shows the grid's colour.
    if (gridRight < client.Right) line(Rect(gridRight, 0, client.Right, client.Bottom), Color());
    if (gridBottom < client.Bottom) line(Rect(0, gridBottom, gridRight, client.Bottom), Color());
}

void TDrawGrid::DrawCell(TCanvas& canvas, int col, int row, const TRect& rect, bool focused)
{
    TGridDrawState state;
    bool fixed = row < fixedRows_;
    if (fixed) {
        state.Include(gdFixed);
    } else {
        TGridRect sel = Selection();
        if (col >= sel.Left && col <= sel.Right && row >= sel.Top && row <= sel.Bottom) state.Include(gdSelected);
        if (focused && col == current_.X && row == current_.Y) state.Include(gdFocused);
    }
    canvas.Font = Font();
    canvas.Brush.Style = bsSolid;
    if (DefaultDrawing) {
        bool highlight = state.Contains(gdSelected) &&
                         (!state.Contains(gdFocused) || options_.Contains(goDrawFocusSelected) || options_.Contains(goRowSelect));
        if (fixed) {
            canvas.Brush.Color = FixedColor;
        } else if (highlight) {
            canvas.Brush.Color = clHighlight;
            canvas.Font.Color = clHighlightText;
        } else {
            canvas.Brush.Color = Color();
        }
        canvas.FillRect(rect);
    }
    OnDrawCell(this, col, row, rect, state);
    if (DefaultDrawing && fixed && rect.Width() > 1 && rect.Height() > 1) {
        canvas.Brush.Color = clBtnHighlight;
        canvas.FillRect(Rect(rect.Left, rect.Top, rect.Right, rect.Top + 1));
        canvas.FillRect(Rect(rect.Left, rect.Top, rect.Left + 1, rect.Bottom));
        canvas.Brush.Color = clBtnShadow;
        canvas.FillRect(Rect(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom));
        canvas.FillRect(Rect(rect.Right - 1, rect.Top, rect.Right, rect.Bottom));
    }
    if (DefaultDrawing && state.Contains(gdFocused) && !options_.Contains(goRowSelect)) canvas.DrawFocusRect(rect);
}
