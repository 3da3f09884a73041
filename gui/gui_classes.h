// The window classes' registration functions, called in the order of the
// table in gui/window_classes.cpp (the order scripts see in the registry).
#pragma once

namespace kx::gui {

void registerWindowClasses();  // the whole group, in order

void registerScreenClass();       // CScreen (gui/services.cpp)
void registerApplicationClass();  // CApplication (gui/services.cpp)
void registerClipboardClass();    // CClipboard (gui/services.cpp)
void registerViewClass();         // CView (gui/view_methods.cpp)
void registerWindowClass();       // CWindow (gui/window_methods.cpp)
void registerButtonClass();       // CButton (gui/button.cpp)
void registerLabelClass();        // CLabel (gui/label.cpp)
void registerTextBoxClass();      // CTextBox (gui/text_box.cpp)
void registerGroupBoxClass();     // CGroupBox (gui/group_box.cpp)
void registerListBoxClass();      // CListBox (gui/list_box.cpp)
void registerComboBoxClass();     // CComboBox (gui/combo_box.cpp)
void registerRadioButtonClass();  // CRadioButton (gui/radio_button.cpp)
void registerCheckBoxClass();     // CCheckBox (gui/check_box.cpp)
void registerImageClass();        // CImage (gui/image.cpp)
void registerPaintBoxClass();     // CPaintBox (gui/paint_box_methods.cpp)
void registerPanelClass();        // CPanel (gui/panel.cpp)
void registerScrollBoxClass();    // CScrollBox (gui/scroll_box.cpp)
void registerProgressBarClass();  // CProgressBar (gui/progress_bar.cpp)
void registerMenuItemClass();     // CMenuItem (gui/window_menu.cpp)
void registerToolBarClass();      // CToolBar (gui/tool_bar.cpp)
void registerDateTimePickerClass();  // CDateTimePicker (gui/date_time_picker.cpp)
void registerTimerClass();        // CTimer (gui/timer.cpp), the first of the thread classes
void registerDataGridClass();     // CDataGrid (gui/data_grid_methods.cpp)

}  // namespace kx::gui
