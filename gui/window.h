// CWindow: a top-level window with a menu bar, shown modeless or modal, and
// CMenuItem, the record its menu commands hand to their handlers.
//
// The window's widget holds the menu bar at the top and the client area
// below it, both placed by our own code; child views live in the client
// area.  The first window made without an owner is the application's main
// window: closing it ends CApplication.Run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QPointer>
#include <QSize>

#include "gui/view.h"

class QAction;
class QEventLoop;
class QMenu;
class QMenuBar;

namespace kx::gui {

// The record a menu command hands to its handler; made by the window and
// reused for every command.  Not a CObject to scripts: its class has no
// parent, so they cannot free it.
class CMenuItem : public classes::CObject {
 public:
  static classes::ClassInfo& staticClass();
  const classes::ClassInfo& classInfo() const noexcept override { return staticClass(); }
  std::string text;
  int32_t index = 0;
  int32_t subMenuIndex = -1;
};

enum CloseAction : int32_t { caNone, caHide, caFree, caMinimize };
inline constexpr int32_t mrCancel = 2;

class CWindow : public CView {
  KX_SCRIPT_CLASS(CWindow, CView)

 public:
  enum WindowEvent : int32_t { OnCreate, OnDestroy, OnActivate, OnDeactivate, OnShow, OnHide, OnClose, OnCloseQuery, kWindowEventCount };
  std::array<int32_t, kWindowEventCount> windowHandlers{};

  CWindow(CView* owner, std::string_view caption, int32_t left, int32_t top, int32_t width, int32_t height,
          int32_t position);
  ~CWindow() override;

  QWidget& clientArea() const override;
  QSize clientSize() const override;
  std::string text() const override;
  void setText(std::string_view text) override;
  bool visible() const noexcept override;
  void setVisible(bool visible) override;
  int32_t defaultColor() const override { return clBtnFace; }

  void show();
  int32_t showModal();
  // Asks the window to close: OnCloseQuery, then OnClose and its action.
  // A modal window ends its loop with ModalResult 2 (cancel) instead.
  void close();

  int32_t position = 0;
  void applyPosition();
  int32_t borderStyle() const noexcept { return borderStyle_; }
  void setBorderStyle(int32_t style);
  int32_t borderIcons() const noexcept { return borderIcons_; }
  void setBorderIcons(int32_t icons);
  int32_t state() const;
  void setState(int32_t state);
  int32_t modalResult() const noexcept { return modalResult_; }
  void setModalResult(int32_t result);
  std::array<int32_t, 4> constraints{};  // MinWidth, MinHeight, MaxWidth, MaxHeight; 0 = none
  void applyConstraints();
  void setIcon(std::string_view name);

  // Menus (gui/window_menu.cpp).
  void addMenuItem(int32_t subMenu, std::string_view caption, std::string_view shortcut, bool autoCheck,
                   int32_t handler, std::string_view image);
  QAction& menuItem(int32_t subMenu, int32_t index);
  void setMenuItemImage(QAction& item, std::string_view image);
  void clearMenu();
  void menuChosen(QAction* item);

  void placeClientArea() override;
  void prepareBounds(const QRect& bounds) override;

  // Called by the window's widget.
  bool closeRequested();  // true when the window went
  void windowEvent(WindowEvent event);

  // The application's main window, or nullptr.
  static CWindow* mainWindow();

 private:
  bool runClose();
  int menuBarHeight() const;
  QMenuBar& menuBar();

  QPointer<QWidget> client_;
  QPointer<QMenuBar> menuBar_;
  QSize menuPictureSize_;        // the picture list's size, from its first picture
  uint32_t menuItemRecord_ = 0;  // the CMenuItem handed to menu handlers
  uint32_t ownerWindow_ = 0;
  int32_t borderStyle_ = 2;      // sizeable
  int32_t borderIcons_ = 7;      // system menu, minimise, maximise
  int32_t modalResult_ = 0;
  QEventLoop* modalLoop_ = nullptr;
  bool positioned_ = false;
};

// The message loop of CApplication.Run: runs until the main window closes.
void runApplication();
void endApplicationRun();

}  // namespace kx::gui
