// Fonts, bitmaps and the canvas that controls paint on. The canvas keeps the drawing state
// (brush, pen, font) and hands each primitive, with the colours resolved from that state, to the
// backend's surface: GDI on Windows, a recording in the headless backend.
#pragma once

#include "ui/Types.h"

#include <cstdint>
#include <string>
#include <vector>

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// Height follows the platform's font convention: negative is the character height in pixels
// (the "8 point at 96 pixels per inch" of the window is -11), positive the cell height.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    TColor Color = clWindowText;
    TFontStyles Style;
    bool operator==(const TFont& o) const
    {
        return Name == o.Name && Height == o.Height && Color == o.Color && Style == o.Style;
    }
    bool operator!=(const TFont& o) const { return !(*this == o); }
};

// A picture in memory: Width x Height pixels, 32-bit BGRA, rows from the top.
class TBitmap {
public:
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    bool Empty() const { return Width <= 0 || Height <= 0 || Pixels.empty(); }
    void SetSize(int width, int height)
    {
        Width = width;
        Height = height;
        Pixels.assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0), 0);
    }
};

// The bitmap reduced (or enlarged) to width x height by area: each new pixel is the mean of the
// part of the picture it covers, every channel alike. A picture scaled this way stays crisp and
// smooth at any ratio, and every backend shows the same pixels.
TBitmap ResampledBitmap(const TBitmap& source, int width, int height);

// What a backend draws on. Colours come resolved as the canvas state holds them (TColor, maybe a
// system colour); the surface turns them into pixels. Coordinates are the control's client area.
class TCanvasSurface {
public:
    virtual ~TCanvasSurface() = default;
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    // Text with its top-left at (x, y), clipped to clip; opaque fills clip with background first.
    virtual void TextRect(const TRect& clip, int x, int y, const std::string& text, const TFont& font,
                          TColor background, bool opaque) = 0;
    virtual void Line(int x1, int y1, int x2, int y2, TColor color, int width) = 0;
    virtual void FocusRect(const TRect& rect) = 0;
    virtual void StretchDraw(const TRect& rect, const TBitmap& bitmap) = 0;
    virtual TSize TextExtent(const std::string& text, const TFont& font) = 0;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
public:
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

class TPen {
public:
    TColor Color = clBlack;
    int Width = 1;
};

class TCanvas {
public:
    explicit TCanvas(TCanvasSurface& surface) : surface_(surface) {}

    TBrush Brush;
    TPen Pen;
    TFont Font;

    void FillRect(const TRect& rect) { surface_.FillRect(rect, Brush.Color); }
    // Text at (x, y), clipped to rect, on the brush colour unless the brush is clear.
    void TextRect(const TRect& rect, int x, int y, const std::string& text)
    {
        surface_.TextRect(rect, x, y, text, Font, Brush.Color, Brush.Style == bsSolid);
    }
    void MoveTo(int x, int y) { pen_ = TPoint{x, y}; }
    void LineTo(int x, int y)
    {
        surface_.Line(pen_.X, pen_.Y, x, y, Pen.Color, Pen.Width);
        pen_ = TPoint{x, y};
    }
    void DrawFocusRect(const TRect& rect) { surface_.FocusRect(rect); }
    void StretchDraw(const TRect& rect, const TBitmap& bitmap) { surface_.StretchDraw(rect, bitmap); }
    int TextWidth(const std::string& text) { return surface_.TextExtent(text, Font).cx; }
    int TextHeight(const std::string& text) { return surface_.TextExtent(text, Font).cy; }

private:
    TCanvasSurface& surface_;
    TPoint pen_;
};
