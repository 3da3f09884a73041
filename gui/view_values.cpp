// The mapping tables of gui/view_values.h.
#include "gui/view_values.h"

#include <QKeyEvent>

namespace kx::gui {
namespace {

// The desktop's colour indices (the low byte of a system colour) and the
// palette colour that plays that part on this desktop.
struct SystemColor {
  // The desktop's colour index, matched against the low byte of a system colour.
  int32_t index;
  // Palette group (active, inactive or disabled) the colour is read from.
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};
// Searched linearly by index; index 25 has no entry, so toQColor falls back to the Window colour
// for it.
constexpr SystemColor kSystemColors[] = {
    {0, QPalette::Active, QPalette::Mid},                   // scroll bar
    {1, QPalette::Active, QPalette::Dark},                  // desktop background
    {2, QPalette::Active, QPalette::Highlight},             // active caption
    {3, QPalette::Inactive, QPalette::Mid},                 // inactive caption
    {4, QPalette::Active, QPalette::Window},                // menu
    {5, QPalette::Active, QPalette::Base},                  // window
    {6, QPalette::Active, QPalette::Shadow},                // window frame
    {7, QPalette::Active, QPalette::WindowText},            // menu text
    {8, QPalette::Active, QPalette::Text},                  // window text
    {9, QPalette::Active, QPalette::HighlightedText},       // caption text
    {10, QPalette::Active, QPalette::Window},               // active border
    {11, QPalette::Inactive, QPalette::Window},             // inactive border
    {12, QPalette::Active, QPalette::Dark},                 // application workspace
    {13, QPalette::Active, QPalette::Highlight},            // highlight
    {14, QPalette::Active, QPalette::HighlightedText},      // highlight text
    {15, QPalette::Active, QPalette::Button},               // button face
    {16, QPalette::Active, QPalette::Mid},                  // button shadow
    {17, QPalette::Disabled, QPalette::Text},               // grey text
    {18, QPalette::Active, QPalette::ButtonText},           // button text
    {19, QPalette::Inactive, QPalette::WindowText},         // inactive caption text
    {20, QPalette::Active, QPalette::Light},                // button highlight
    {21, QPalette::Active, QPalette::Shadow},               // 3-D dark shadow
    {22, QPalette::Active, QPalette::Midlight},             // 3-D light
    {23, QPalette::Active, QPalette::ToolTipText},          // info text
    {24, QPalette::Active, QPalette::ToolTipBase},          // info background
    {26, QPalette::Active, QPalette::Link},                 // hot light
    {27, QPalette::Active, QPalette::Highlight},            // gradient of the active caption
    {28, QPalette::Inactive, QPalette::Mid},                // gradient of an inactive caption
    {29, QPalette::Active, QPalette::Highlight},            // menu highlight
    {30, QPalette::Active, QPalette::Window},               // menu bar
};

// Cursor codes and shapes.
struct CursorCode {
  int32_t code;
  Qt::CursorShape shape;
};
// Script cursor codes are negative; both -11 and -17 give WaitCursor, and code 0 or any unlisted
// code gives no shape.
constexpr CursorCode kCursors[] = {
    {-1, Qt::BlankCursor},     {-2, Qt::ArrowCursor},       {-3, Qt::CrossCursor},
    {-4, Qt::IBeamCursor},     {-5, Qt::SizeAllCursor},     {-6, Qt::SizeBDiagCursor},
    {-7, Qt::SizeVerCursor},   {-8, Qt::SizeFDiagCursor},   {-9, Qt::SizeHorCursor},
    {-10, Qt::UpArrowCursor},  {-11, Qt::WaitCursor},       {-12, Qt::DragMoveCursor},
    {-13, Qt::ForbiddenCursor}, {-14, Qt::SplitHCursor},    {-15, Qt::SplitVCursor},
    {-16, Qt::DragCopyCursor}, {-17, Qt::WaitCursor},       {-18, Qt::ForbiddenCursor},
    {-19, Qt::BusyCursor},     {-20, Qt::WhatsThisCursor},  {-21, Qt::PointingHandCursor},
    {-22, Qt::SizeAllCursor},
};

// Keys whose virtual-key code is not their own character code.  Shifted
// symbols of a US keyboard give the code of their key.
struct KeyCode {
  int key;
  int32_t code;
};
// Letters, digits and F-keys are handled by ranges in virtualKey before this table is searched;
// shifted symbols map to their unshifted key, so Key_Exclam gives 0x31, the code of the 1 key.
constexpr KeyCode kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},       {Qt::Key_Backtab, 0x09},   {Qt::Key_Clear, 0x0C},
    {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},       {Qt::Key_AltGr, 0x12},     {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14},
    {Qt::Key_Escape, 0x1B},    {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},      {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},      {Qt::Key_Select, 0x29},    {Qt::Key_Print, 0x2A},
    {Qt::Key_Execute, 0x2B},   {Qt::Key_SysReq, 0x2C},    {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
    {Qt::Key_Help, 0x2F},      {Qt::Key_Meta, 0x5B},      {Qt::Key_Super_L, 0x5B},   {Qt::Key_Super_R, 0x5C},
    {Qt::Key_Menu, 0x5D},      {Qt::Key_Sleep, 0x5F},     {Qt::Key_NumLock, 0x90},   {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},     {Qt::Key_Equal, 0xBB},     {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},     {Qt::Key_Less, 0xBC},      {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},    {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},     {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},       {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE}, {Qt::Key_Exclam, 0x31},    {Qt::Key_At, 0x32},
    {Qt::Key_NumberSign, 0x33}, {Qt::Key_Dollar, 0x34},   {Qt::Key_Percent, 0x35},   {Qt::Key_AsciiCircum, 0x36},
    {Qt::Key_Ampersand, 0x37}, {Qt::Key_Asterisk, 0x38},  {Qt::Key_ParenLeft, 0x39}, {Qt::Key_ParenRight, 0x30},
};

// Keys of the numeric keypad.
constexpr KeyCode kKeypad[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Minus, 0x6D},
    {Qt::Key_Period, 0x6E},   {Qt::Key_Comma, 0x6E}, {Qt::Key_Slash, 0x6F},
};

}  // namespace

std::optional<QColor> toQColor(int32_t color, const QPalette& palette) {
  // clNone and clDefault have no colour of their own, so callers get nullopt and keep Qt's colour.
  if (color == clNone || color == clDefault) return std::nullopt;
  // A top byte equal to kSystemColor marks a palette colour; any other colour uses only its low
  // three bytes.
  if ((uint32_t(color) & 0xFF000000u) == uint32_t(kSystemColor)) {
    int32_t index = color & 0xFF;
    for (const SystemColor& c : kSystemColors)
      if (c.index == index) return palette.color(c.group, c.role);
    // Unlisted indices fall back to the palette's Window colour.
    return palette.color(QPalette::Window);
  }
  // Red is the low byte, then green, then blue: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

int32_t fromQColor(const QColor& color) {
  QColor rgb = color.toRgb();
  // The inverse of the RGB case of toQColor, with alpha dropped: QColor(255, 128, 0) gives
  // 0x0080FF.
  return rgb.red() | rgb.green() << 8 | rgb.blue() << 16;
}

std::optional<Qt::CursorShape> toCursorShape(int32_t cursor) {
  for (const CursorCode& c : kCursors)
    if (c.code == cursor) return c.shape;
  return std::nullopt;
}

int32_t virtualKey(const QKeyEvent& event) {
  int key = event.key();
  // Keypad keys are checked first, so keypad 5 gives 0x65 while the 5 above the letters gives
  // 0x35.
  if (event.modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + (key - Qt::Key_0);
    for (const KeyCode& k : kKeypad)
      if (k.key == key) return k.code;
  }
  // Qt reports letters as Key_A to Key_Z whatever the Shift state, so both a and A give 0x41.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x30 + (key - Qt::Key_0);
  // Qt's F-key values are consecutive, so F1 gives 0x70 and F24 gives 0x87.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  for (const KeyCode& k : kKeys)
    if (k.key == key) return k.code;
  // 0 when no range or table entry matches the key.
  return 0;
}

int32_t shiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  // Bits: 1 Shift, 2 Alt, 4 Ctrl, 8 left, 16 right, 32 middle button, 64 double click; Shift and
  // Ctrl with the left button held give 13.
  int32_t state = 0;
  if (modifiers & Qt::ShiftModifier) state |= 1;
  if (modifiers & Qt::AltModifier) state |= 2;
  if (modifiers & Qt::ControlModifier) state |= 4;
  if (buttons & Qt::LeftButton) state |= 8;
  if (buttons & Qt::RightButton) state |= 16;
  if (buttons & Qt::MiddleButton) state |= 32;
  if (doubleClick) state |= 64;
  return state;
}

std::optional<int32_t> mouseButton(Qt::MouseButton button) {
  // Left, right and middle give 0, 1 and 2; any other button gives nullopt, and the event code
  // then fires neither OnMouseDown nor OnMouseUp for it.
  switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return std::nullopt;
  }
}

}  // namespace kx::gui
