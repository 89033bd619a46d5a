// The framework's small value types: rectangles, sets, colours, keys, mouse buttons, cursors,
// alignment and anchors, and events that are methods of an object (comparable, as the window's
// wiring is checked by which handler an event calls).
#pragma once

#include "os/os.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

// The root of the framework's classes.
class TObject {
public:
    virtual ~TObject() = default;
};

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint& o) const { return X == o.X && Y == o.Y; }
    bool operator!=(const TPoint& o) const { return !(*this == o); }
};

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const TSize& o) const { return !(*this == o); }
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect& o) const
    {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
    bool operator!=(const TRect& o) const { return !(*this == o); }
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }
inline TRect Bounds(int left, int top, int width, int height) { return TRect{left, top, left + width, top + height}; }
// The overlap of two rectangles; empty (all zero) when they do not meet.
TRect IntersectRects(const TRect& a, const TRect& b);

// A set of enumeration values, as the framework's sets are.
template <class E>
class TSet {
public:
    TSet() = default;
    TSet(std::initializer_list<E> values)
    {
        for (E v : values) bits_ |= Bit(v);
    }
    bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
    TSet& Include(E v)
    {
        bits_ |= Bit(v);
        return *this;
    }
    TSet& Exclude(E v)
    {
        bits_ &= ~Bit(v);
        return *this;
    }
    bool Empty() const { return bits_ == 0; }
    bool operator==(const TSet& o) const { return bits_ == o.bits_; }
    bool operator!=(const TSet& o) const { return bits_ != o.bits_; }

private:
    static uint32_t Bit(E v) { return uint32_t(1) << static_cast<unsigned>(v); }
    uint32_t bits_ = 0;
};

// Colours: 0x00BBGGRR, or a system colour (0x80000000 | the system colour index).
using TColor = int32_t;
constexpr TColor RGBColor(int r, int g, int b) { return TColor(r | (g << 8) | (b << 16)); }
constexpr TColor SystemColorBase = TColor(0x80000000u);
constexpr bool IsSystemColor(TColor c) { return (uint32_t(c) & 0xFF000000u) == 0x80000000u; }
constexpr int SystemColorIndex(TColor c) { return int(uint32_t(c) & 0xFFu); }

constexpr TColor clScrollBar = SystemColorBase | 0;
constexpr TColor clBackground = SystemColorBase | 1;
constexpr TColor clActiveCaption = SystemColorBase | 2;
constexpr TColor clWindow = SystemColorBase | 5;
constexpr TColor clWindowFrame = SystemColorBase | 6;
constexpr TColor clWindowText = SystemColorBase | 8;
constexpr TColor clHighlight = SystemColorBase | 13;
constexpr TColor clHighlightText = SystemColorBase | 14;
constexpr TColor clBtnFace = SystemColorBase | 15;
constexpr TColor clBtnShadow = SystemColorBase | 16;
constexpr TColor clGrayText = SystemColorBase | 17;
constexpr TColor clBtnText = SystemColorBase | 18;
constexpr TColor clBtnHighlight = SystemColorBase | 20;
constexpr TColor cl3DDkShadow = SystemColorBase | 21;
constexpr TColor cl3DLight = SystemColorBase | 22;
constexpr TColor clInfoText = SystemColorBase | 23;
constexpr TColor clInfoBk = SystemColorBase | 24;
constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clWhite = RGBColor(255, 255, 255);
constexpr TColor clNone = TColor(0x1FFFFFFF);

// The colour as red, green and blue (system colours resolved by the backend).
TColor ColorToRGB(TColor color);

// Keys (virtual-key codes) the framework itself handles.
enum : WORD {
    vkBack = 8,
    vkTab = 9,
    vkReturn = 13,
    vkShift = 16,
    vkControl = 17,
    vkMenu = 18,
    vkEscape = 27,
    vkSpace = 32,
    vkPrior = 33,
    vkNext = 34,
    vkEnd = 35,
    vkHome = 36,
    vkLeft = 37,
    vkUp = 38,
    vkRight = 39,
    vkDown = 40,
    vkF1 = 112,
};

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle };
using TShiftState = TSet<TShiftStateItem>;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum TCursor { crDefault, crArrow, crHandPoint, crHSplit, crSizeWE, crIBeam };

enum TAlign { alNone, alTop, alBottom, alLeft, alClient };

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSet<TAnchorKind>;

enum TBorderStyle { bsNone, bsSingle };

// An event: a handler that is, as a rule, a method of the form. Two events are equal when
// they call the same method of the same object; a handler made from any other callable is
// equal only to itself being unset. The handler is copied before it runs, so that it may
// reassign or clear its own event.
template <class... Args>
class TEvent {
public:
    TEvent() = default;
    TEvent(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, TEvent>::value &&
                                                !std::is_same<std::decay_t<F>, std::nullptr_t>::value>>
    TEvent(F f) : call_(std::move(f))
    {
    }

    template <class C>
    static TEvent Of(C* object, void (C::*method)(Args...))
    {
        static_assert(sizeof method <= MethodBytes, "a method pointer fits");
        TEvent e([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); });
        e.object_ = object;
        e.type_ = &typeid(C);
        std::memcpy(e.method_.data(), &method, sizeof method);
        return e;
    }

    explicit operator bool() const { return static_cast<bool>(call_); }
    void operator()(Args... args) const
    {
        if (!call_) return;
        auto handler = call_;
        handler(std::forward<Args>(args)...);
    }
    bool operator==(const TEvent& o) const
    {
        if (!call_ || !o.call_) return !call_ && !o.call_;
        return object_ && object_ == o.object_ && *type_ == *o.type_ && method_ == o.method_;
    }
    bool operator!=(const TEvent& o) const { return !(*this == o); }

private:
    static constexpr size_t MethodBytes = 2 * sizeof(void*);
    std::function<void(Args...)> call_;
    const void* object_ = nullptr;
    const std::type_info* type_ = nullptr;
    std::array<unsigned char, MethodBytes> method_{};
};

// The event that calls object->method: Method(this, &TfrmSetup::btnCloseClick).
template <class C, class... Args>
TEvent<Args...> Method(C* object, void (C::*method)(Args...))
{
    return TEvent<Args...>::template Of<C>(object, method);
}

using TNotifyEvent = TEvent<TObject*>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TKeyEvent = TEvent<TObject*, WORD&, TShiftState>;
