// The integers by which scripts name colours, cursors, keys and mouse state,
// and their Qt counterparts.  Scripts keep the values of the desktop they
// were first written for (colours 0x00BBGGRR, system colours with the high
// bit set, negative cursor codes, virtual-key codes); each family is mapped
// to Qt by one table here.
#pragma once

#include <cstdint>
#include <optional>

#include <QColor>
#include <QCursor>
#include <QPalette>

class QKeyEvent;

namespace kx::gui {

// Colours.  A system colour is 0x80000000 plus the index of a palette
// colour of the desktop; clNone draws nothing and clDefault is the
// control's own colour.
inline constexpr int32_t kSystemColor = int32_t(0x80000000u);
inline constexpr int32_t clNone = 0x1FFFFFFF;
inline constexpr int32_t clDefault = 0x20000000;
inline constexpr int32_t clBtnFace = kSystemColor | 15;
inline constexpr int32_t clWindow = kSystemColor | 5;
inline constexpr int32_t clWindowText = kSystemColor | 8;
inline constexpr int32_t clBtnText = kSystemColor | 18;

// The Qt colour of a script colour, read from palette for system colours;
// nullopt for clNone (nothing is drawn) and clDefault.
std::optional<QColor> toQColor(int32_t color, const QPalette& palette);
// The script colour of a Qt colour (alpha dropped).
int32_t fromQColor(const QColor& color);

// Cursors: 0 is the control's own cursor; the others are negative codes.
// nullopt for 0 and for codes without a shape (the default is shown).
std::optional<Qt::CursorShape> toCursorShape(int32_t cursor);

// Keys.  The virtual-key code of a key event (0 for keys without one).
int32_t virtualKey(const QKeyEvent& event);

// Shift state of events: 1 shift, 2 alt, 4 ctrl, 8 left button, 16 right,
// 32 middle, 64 double click.
int32_t shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {}, bool doubleClick = false);

// Mouse button of events: 0 left, 1 right, 2 middle; nullopt for others.
std::optional<int32_t> mouseButton(Qt::MouseButton button);

// Font style flags: 1 bold, 2 italic, 4 underline, 8 strike-out.
inline constexpr int32_t kFontStyleMask = 15;

}  // namespace kx::gui
