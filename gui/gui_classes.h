// The window classes' registration functions, called in the order of the
// table in gui/window_classes.cpp (the order scripts see in the registry).
#pragma once

namespace kx::gui {

void registerWindowClasses();  // the whole group, in order

void registerScreenClass();       // CScreen (gui/services.cpp)
void registerApplicationClass();  // CApplication (gui/services.cpp)
void registerClipboardClass();    // CClipboard (gui/services.cpp)
void registerComponentClass();    // CComponent (gui/view_methods.cpp)
void registerViewClass();         // CView (gui/view_methods.cpp)
void registerWindowClass();       // CWindow (gui/window_methods.cpp)
void registerButtonClass();       // CButton (gui/controls.cpp)
void registerTextBoxClass();      // CTextBox (gui/controls.cpp)
void registerPanelClass();        // CPanel (gui/controls.cpp)
void registerMenuItemClass();     // CMenuItem (gui/window_menu.cpp)
void registerToolBarClass();      // CToolBar (gui/tool_bar.cpp)

}  // namespace kx::gui
