// The tool bar: placement in a window, index errors, appearance values,
// embedded pictures, and clicks driven through a compiled program whose
// handlers record what they were called with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "classes/cstrings.h"
#include "compiler/compiler.h"
#include "compiler/options.h"
#include "gui/application.h"
#include "gui/button.h"
#include "gui/panel.h"
#include "gui/text_box.h"
#include "gui/gui.h"
#include "gui/tool_bar.h"
#include "gui/window.h"
#include "tests/gui/harness.h"
#include "tests/unit/image_test_util.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

// Before each test the exports are registered and the application object exists. TearDown calls
// classes::FreeAllObjects, which the tests rely on to release the bars and windows they create
// with new and never delete.
struct ToolBar : ::testing::Test {
  void SetUp() override {
    registerExports();
    application();
  }
  void TearDown() override { classes::FreeAllObjects(); }
};

// A window that the test owns (its owner is a view, so freeing it closes it).
CWindow* window(int width = 320, int height = 120) {
  // The panel is never inserted anywhere; it only gives the window an owner.
  auto* holder = new CPanel(0, 0, 10, 10);
  return new CWindow(holder, "Tools", 10, 10, width, height, 0);
}

// A bar created with a window as parent reports that window as its owner view, aligns to the top
// and spans the client width from the origin. A client-aligned control inserted earlier is pushed
// down by the bar's height. A bar with no parent has no owner view and sits at the origin.
TEST_F(ToolBar, SitsAtTheTopOfTheClientAreaAcrossItsWidth) {
  CWindow* w = window();
  auto* buttonBelow = new CButton("Below", 0, 0, 75, 25, 0);
  w->insert(buttonBelow);
  buttonBelow->setAlign(alClient);
  auto* bar = new CToolBar(w, 0);
  EXPECT_EQ(ownerView(*bar), w);
  EXPECT_EQ(bar->align(), alTop);
  QRect r = bar->bounds();
  EXPECT_EQ(r.topLeft(), QPoint(0, 0));
  EXPECT_EQ(r.width(), w->clientSize().width());
  EXPECT_GT(r.height(), 0);
  EXPECT_EQ(buttonBelow->bounds().top(), r.height());  // client controls move below the bar
  EXPECT_EQ(bar->buttonCount(), 0);

  auto* loose = new CToolBar(nullptr, 0);  // no parent yet
  EXPECT_EQ(ownerView(*loose), nullptr);
  EXPECT_EQ(loose->bounds().topLeft(), QPoint(0, 0));
}

// With two buttons, index 2 is one past the end. Each of the five accessors must raise
// EStringListError whose message names the index. Reaching ADD_FAILURE means nothing was raised,
// and any other exception type escapes the catch and fails the test.
TEST_F(ToolBar, ButtonIndexesOutsideTheBarRaiseTheListError) {
  auto* bar = new CToolBar(nullptr, 0);
  bar->addButton("", "One", 0, tbsButton);
  bar->addButton("", "", 0, tbsSeparator);
  EXPECT_EQ(bar->buttonCount(), 2);
  const std::vector<std::function<void(int32_t)>> calls = {
      [&](int32_t i) { bar->button(i); },
      [&](int32_t i) { bar->buttonAction(i); },
      [&](int32_t i) { bar->setButtonImage(i, ""); },
      [&](int32_t i) { bar->buttonDown(i); },
      [&](int32_t i) { bar->setButtonDown(i, true); },
  };
  for (int32_t index : {-1, 2, 1000}) {
    for (size_t c = 0; c < calls.size(); ++c) {
      SCOPED_TRACE("call " + std::to_string(c) + " index " + std::to_string(index));
      try {
        calls[c](index);
        ADD_FAILURE() << "no error";
      } catch (const classes::EStringListError& e) {
        EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
      }
    }
  }
}

// A separator is 8 pixels wide, and a text button shows text only. ButtonDown reads back as set
// even on a plain button (index 0), not only on a check button. A button is hidden through its
// action, which is what the bar's layout follows.
TEST_F(ToolBar, ButtonStylesStatesAndCaptions) {
  auto* bar = new CToolBar(nullptr, 0);
  bar->addButton("", "Plain", 0, tbsButton);
  bar->addButton("", "Check", 0, tbsCheck);
  bar->addButton("", "", 0, tbsSeparator);
  bar->addButton("", "Text", 0, tbsTextButton);
  EXPECT_EQ(bar->button(2).width(), 8);
  EXPECT_EQ(bar->button(3).toolButtonStyle(), Qt::ToolButtonTextOnly);

  bar->setButtonDown(1, true);
  EXPECT_TRUE(bar->buttonDown(1));
  EXPECT_TRUE(bar->button(1).isChecked());
  bar->setButtonDown(1, false);
  EXPECT_FALSE(bar->buttonDown(1));
  bar->setButtonDown(0, true);
  EXPECT_TRUE(bar->buttonDown(0));

  bar->buttonAction(0).setVisible(false);
  EXPECT_FALSE(bar->buttonAction(0).isVisible());
  EXPECT_TRUE(bar->buttonAction(1).isVisible());
  bar->button(1).setEnabled(false);
  EXPECT_FALSE(bar->button(1).isEnabled());
}

// Every appearance value reads back as set, and the ones Qt shows reach the
// buttons.
TEST_F(ToolBar, AppearanceValuesRoundTrip) {
  // The cases run in order and build on one another. HorizontalLayout is set while ShowCaptions is
  // still true, which yields text beside the icon. BorderWidth 3 after Indent 12 gives a left
  // margin of 12+3 = 15 and 3 on the other sides. AutoSize makes the bar's height equal the tool
  // bar's size hint.
  auto* bar = new CToolBar(nullptr, 0);
  bar->addButton("", "Go", 0, tbsButton);
  using Check = std::function<bool()>;
  struct Case {
    const char* property;
    std::function<void()> set;
    Check readsBack;
  } cases[] = {
      {"EdgeBorders", [&] { bar->look().edgeBorders = ebLeft | ebBottom; }, [&] { return bar->look().edgeBorders == 9; }},
      {"Gradient", [&] { bar->look().gradient = true; }, [&] { return bar->look().gradient; }},
      {"GradientDirection", [&] { bar->look().gradientDirection = 1; }, [&] { return bar->look().gradientDirection == 1; }},
      {"GradientStartColor", [&] { bar->look().gradientStartColor = 0x123456; },
       [&] { return bar->look().gradientStartColor == 0x123456; }},
      {"GradientEndColor", [&] { bar->look().gradientEndColor = clBtnFace; },
       [&] { return bar->look().gradientEndColor == clBtnFace; }},
      {"Transparent", [&] { bar->look().transparent = true; }, [&] { return bar->look().transparent; }},
      {"Flat", [&] { bar->setFlat(false); }, [&] { return !bar->flat() && !bar->button(0).autoRaise(); }},
      {"ShowCaptions", [&] { bar->showCaptions = true; bar->applyButtonStyles(); },
       [&] { return bar->button(0).toolButtonStyle() == Qt::ToolButtonTextUnderIcon; }},
      {"HorizontalLayout", [&] { bar->horizontalLayout = true; bar->applyButtonStyles(); },
       [&] { return bar->button(0).toolButtonStyle() == Qt::ToolButtonTextBesideIcon; }},
      {"ButtonWidth/Height", [&] { bar->setButtonSize(QSize(40, 33)); },
       [&] { return bar->buttonWidth() == 40 && bar->buttonHeight() == 33 && bar->button(0).minimumSize() == QSize(40, 33); }},
      {"Indent", [&] { bar->setIndent(12); }, [&] { return bar->indent() == 12 && bar->bar().contentsMargins().left() == 12; }},
      {"BorderWidth", [&] { bar->setBarBorderWidth(3); },
       [&] { return bar->barBorderWidth() == 3 && bar->bar().contentsMargins() == QMargins(15, 3, 3, 3); }},
      {"AutoSize", [&] { bar->autoSize = true; bar->fitHeight(); },
       [&] { return bar->bounds().height() == bar->bar().sizeHint().height(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    c.set();
    EXPECT_TRUE(c.readsBack());
  }
}

// Returns a BMP file built in memory. The corner colour is put at the bottom-left and also at the
// top-right, so the test can check that every pixel of the bottom-left colour becomes transparent,
// not just that corner.
QByteArray bitmapBytes(QSize size, QColor fill, QColor corner) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  image.setPixelColor(0, size.height() - 1, corner);
  image.setPixelColor(size.width() - 1, 0, corner);  // same colour elsewhere goes too
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes;
}

// One resource record as the image stores it: the name in kxtest::text form, a 32-bit kind, a
// 32-bit byte count, then the bytes.
std::string record(const std::string& name, int32_t kind, const QByteArray& content) {
  return kxtest::text(name) + kxtest::le32(kind) + kxtest::le32(int32_t(content.size())) + content.toStdString();
}

// The image is assembled by hand: a program that only halts, followed by two picture records, so
// the machine holds embedded pictures without any compilation.
TEST_F(ToolBar, PicturesComeFromTheProgramsEmbeddedPicturesOnly) {
  kxtest::TempDir dir;
  QByteArray tool = bitmapBytes(QSize(16, 16), Qt::blue, Qt::magenta);
  QByteArray big = bitmapBytes(QSize(32, 24), Qt::red, Qt::green);
  kxtest::writeAll(dir / "prog.kxx",
                   kxtest::haltImage(0) + record("tool.bmp", 1, tool) + record("big.bmp", 1, big));
  kxtest::writeAll(dir / "onlyfile.bmp", bitmapBytes(QSize(16, 16), Qt::yellow, Qt::black).toStdString());
  TKXVM vm;
  vm.LoadFromFile(dir / "prog");

  auto* bar = new CToolBar(nullptr, 0);
  // 'TOOL.BMP' matches the record named tool.bmp despite the case.
  bar->addButton("TOOL.BMP", "Tool", 0, tbsButton);
  bar->addButton(dir / "onlyfile.bmp", "File", 0, tbsButton);  // a file of that name is not read
  bar->addButton("", "Big", 0, tbsButton);
  QIcon shown = bar->button(0).icon();
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(bar->button(1).icon().isNull());
  // The first picture, 16 by 16, sets the bar's icon size.
  EXPECT_EQ(bar->bar().iconSize(), QSize(16, 16));
  QImage pixels = shown.pixmap(QSize(16, 16)).toImage();
  // (0, 15) is the bottom-left pixel and (15, 0) the top-right, both painted magenta by
  // bitmapBytes, while (5, 5) is the blue fill and stays opaque.
  EXPECT_EQ(qAlpha(pixels.pixel(0, 15)), 0);   // the bottom-left colour is transparent
  EXPECT_EQ(qAlpha(pixels.pixel(15, 0)), 0);
  EXPECT_EQ(qAlpha(pixels.pixel(5, 5)), 255);

  // Later pictures take the first one's size; an unknown name changes nothing;
  // an empty name removes the picture.
  bar->setButtonImage(2, "big.bmp");
  // big.bmp is 32 by 24 but appears at the 16 by 16 size taken from tool.bmp.
  EXPECT_EQ(bar->button(2).icon().availableSizes().value(0), QSize(16, 16));
  bar->setButtonImage(0, "absent.bmp");
  EXPECT_FALSE(bar->button(0).icon().isNull());
  bar->setButtonImage(0, "");
  EXPECT_TRUE(bar->button(0).icon().isNull());

  // Shown in a window, for a developer to look at.
  CWindow* w = window(260, 90);
  w->insert(bar);
  bar->setAlign(alTop);
  bar->showCaptions = true;
  bar->horizontalLayout = true;
  bar->applyButtonStyles();
  // The picture removed above is set again so the saved shot shows it.
  bar->setButtonImage(0, "tool.bmp");
  bar->addButton("", "", 0, tbsDivider);
  bar->addButton("", "Text", 0, tbsTextButton);
  bar->look().gradient = true;
  bar->look().gradientDirection = 1;
  bar->look().gradientStartColor = 0xFFFFFF;
  bar->look().gradientEndColor = 0xD0A080;  // blue-grey, as 0x00BBGGRR
  bar->look().edgeBorders = ebTop | ebBottom;
  w->show();
  test::saveShot(w->widget(), "tool_bar");
  classes::FreeAllObjects();
  vm.Clear();
}

// A program whose handlers log their calls; the test clicks the buttons
// while the program waits in CApplication.Run.
constexpr const char* kClickProgram = R"(
var
  Log: string;
  W: CWindow;
  Bar: CToolBar;

procedure OnBar(Sender: CObject; ButtonIndex: Integer);
begin
  Log := Log + 'bar ' + IntToStr(ButtonIndex);
  if Sender = Bar then Log := Log + ' (bar)';
  Log := Log + ';';
  if ButtonIndex = 5 then begin
    Log := Log + 'free;';
    Bar.Free;
  end;
end;

procedure OnOpen(Sender: CObject);
begin
  if Sender = Bar then Log := Log + 'open (bar);' else Log := Log + 'open;';
end;

procedure OnOwn(Sender: CObject);
begin
  Log := Log + 'own;';
end;

procedure OnLate(Sender: CObject);
begin
  Log := Log + 'late;';
  Bar.OnClickButton := @OnBar;
  Bar.AddButton('', 'Free', @OnOwn, tbsButton);
end;

procedure OnMute(Sender: CObject);
begin
  Log := Log + 'mute;';
  Bar.OnClickButton := nil;
  Bar.AddButton('', 'Late', @OnLate, tbsButton);
end;

begin
  W := CWindow.Create(nil, 'Clicks', 10, 10, 300, 100, 0);
  Bar := CToolBar.Create(W, @OnBar);
  Bar.AddButton('', 'Open', @OnOpen, tbsButton);
  Bar.AddSeparator;
  Bar.AddButton('', 'Save', nil, tbsCheck);
  Bar.AddButton('', 'Mute', @OnMute, tbsButton);
  W.Show;
  CApplication.Run;
  Log := Log + 'end';
end.
)";

// Runs act on the program's main window once the program shows it, then
// hides the window, which ends CApplication.Run.
void whenShown(std::function<void()> act) {
  // The timer has no parent and deletes itself once the main window is visible. It polls every 10
  // ms and, unlike afterShown, has no time limit. After act it hides the main window if one still
  // exists and ends the run, so CApplication.Run returns even when a handler freed things.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    CWindow* main = CWindow::mainWindow();
    if (!main || !main->widget().isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act();
    if (CWindow* still = CWindow::mainWindow()) still->widget().hide();
    endApplicationRun();
  });
  poll->start(10);
}

// The tool button at position at of the main window's tool bar, or nullptr.
QToolButton* toolButton(int at) {
  // The window's tool bar is looked up afresh on every call. A position indexes the bar's actions,
  // which include the separator, so positions match the button indexes the handlers receive. It
  // returns nullptr when there is no main window, no bar, or too few actions.
  CWindow* main = CWindow::mainWindow();
  QToolBar* bar = main ? main->widget().findChild<QToolBar*>() : nullptr;
  QList<QAction*> actions = bar ? bar->actions() : QList<QAction*>();
  return at < actions.size() ? qobject_cast<QToolButton*>(bar->widgetForAction(actions[at])) : nullptr;
}

// Clicks the buttons by position, looking each up again (a handler may have
// freed the bar); the positions not found go to missing.
void clickInTurn(std::vector<int> positions, std::vector<std::string>& missing) {
  whenShown([positions, &missing] {
    for (int at : positions) {
      QToolButton* button = toolButton(at);
      if (!button) {
        missing.push_back(std::to_string(at));
        continue;
      }
      button->click();
      // Delivering deferred deletes here removes anything a handler scheduled for deletion during
      // the click before the next position is looked up.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  });
}

// Compiles and runs source; what it leaves in its first string variable.
std::string runProgram(const std::string& source, const std::string& imageFile = "") {
  // The last argument 0 keeps any KX_UNITS_DIR already set in the environment.
  setenv("KX_UNITS_DIR", KX_SOURCE_UNITS_DIR, 0);
  TKXVM vm;
  TKXCompiler compiler;
  compiler.AttachMachine(&vm);
  compiler.SetOptions(kRunnerOptions);
  bool compiled = compiler.CompileText(source, "program.kxs");
  std::string errors;
  // Every compile error is joined as "line: message", and that text replaces the log when
  // compilation fails.
  for (const TKXErrorRec& e : compiler.Errors().items()) errors += std::to_string(e.Line) + ": " + e.Message + "\n";
  EXPECT_TRUE(compiled) << errors;
  if (!compiled) return errors;
  // Saving and reloading sends the resource block through an image file, as runScript does.
  if (!imageFile.empty()) {  // through an image file, with its resource block
    vm.SaveToFile(imageFile);
    vm.LoadFromFile(imageFile);
  }
  vm.Link();
  vm.Execute(0, nullptr, 0);
  // The log is copied out before Clear discards the machine's strings.
  std::string log(str::view(vm.strings()[0]));
  vm.Clear();
  return log;
}

TEST_F(ToolBar, ClicksCallOnClickButtonThenTheButtonsHandler) {
  std::vector<std::string> missing;
  // 0 Open, 1 separator, 2 Save (no handler), 3 Mute: disconnects and adds
  // 4 Late; then 0 and 3 are silent, 4 calls its own handler only, which
  // reconnects and adds 5, whose OnClickButton frees the bar.
  clickInTurn({0, 1, 2, 3, 0, 3, 4, 0, 5, 0}, missing);
  // "own;" never appears, because button 5's OnClickButton frees the bar before the button's own
  // handler could run. The final click on position 0 therefore finds no button.
  EXPECT_EQ(runProgram(kClickProgram),
            "bar 0 (bar);open (bar);"
            "bar 2 (bar);"
            "bar 3 (bar);mute;"
            "late;"
            "bar 0 (bar);open (bar);"
            "bar 5 (bar);free;"
            "end");
  // The freed bar's buttons are gone with it.
  EXPECT_EQ(missing, std::vector<std::string>{"0"});
}

// Every property as a script sets and reads it, and the index errors as a
// script sees them.
constexpr const char* kPropertyProgram = R"(
var
  Log: string;
  Bar: CToolBar;

procedure Check(Name: string; Ok: Boolean);
begin
  if not Ok then Log := Log + 'wrong ' + Name + ';';
end;

procedure OnBar(Sender: CObject; ButtonIndex: Integer);
begin
end;

procedure Fails(Index: Integer);
begin
  try
    Bar.ButtonEnabled(Index) := False;
  except
    Log := Log + ErrName + ': ' + ErrMessage + ';';
  end;
end;

begin
  Bar := CToolBar.Create(nil, nil);
  Check('defaults', not Bar.AutoSize and (Bar.EdgeBorders = ebTop) and not Bar.ShowCaptions and Bar.Flat
    and not Bar.Gradient and (Bar.ButtonWidth = 23) and (Bar.ButtonHeight = 22) and Bar.Wrapable
    and (Bar.OnClickButton = nil) and (Bar.Align = alTop) and (Bar.Height >= 22));
  Bar.AddButton('', 'One', nil, tbsCheck);
  Bar.AddTextButton('Two', nil);
  Bar.AddSeparator;
  Check('count', Bar.ButtonCount = 3);
  Bar.AutoSize := True;               Check('AutoSize', Bar.AutoSize);
  Bar.EdgeBorders := ebLeft or ebBottom; Check('EdgeBorders', Bar.EdgeBorders = 9);
  Bar.ShowCaptions := True;           Check('ShowCaptions', Bar.ShowCaptions);
  Bar.Flat := False;                  Check('Flat', not Bar.Flat);
  Bar.Gradient := True;               Check('Gradient', Bar.Gradient);
  Bar.GradientDirection := 1;         Check('GradientDirection', Bar.GradientDirection = 1);
  Bar.GradientStartColor := clRed;    Check('GradientStartColor', Bar.GradientStartColor = clRed);
  Bar.GradientEndColor := clHighlight; Check('GradientEndColor', Bar.GradientEndColor = clHighlight);
  Bar.HideClippedButtons := True;     Check('HideClippedButtons', Bar.HideClippedButtons);
  Bar.Transparent := True;            Check('Transparent', Bar.Transparent);
  Bar.Wrapable := False;              Check('Wrapable', not Bar.Wrapable);
  Bar.AllowTextButtons := True;       Check('AllowTextButtons', Bar.AllowTextButtons);
  Bar.HorizontalLayout := True;       Check('HorizontalLayout', Bar.HorizontalLayout);
  Bar.Indent := 7;                    Check('Indent', Bar.Indent = 7);
  Bar.ButtonWidth := 41;              Check('ButtonWidth', (Bar.ButtonWidth = 41) and (Bar.ButtonHeight = 22));
  Bar.ButtonHeight := 35;             Check('ButtonHeight', (Bar.ButtonHeight = 35) and (Bar.ButtonWidth = 41));
  Check('AutoSize follows the buttons', Bar.Height >= 35);
  Bar.BorderWidth := 2;               Check('BorderWidth', Bar.BorderWidth = 2);
  Bar.OnClickButton := @OnBar;        Check('OnClickButton', Bar.OnClickButton = @OnBar);
  Bar.ButtonDown(0) := True;          Check('ButtonDown', Bar.ButtonDown(0) and not Bar.ButtonDown(1));
  Bar.ButtonEnabled(1) := False;      Check('ButtonEnabled', not Bar.ButtonEnabled(1) and Bar.ButtonEnabled(0));
  Bar.ButtonVisible(2) := False;      Check('ButtonVisible', not Bar.ButtonVisible(2) and Bar.ButtonVisible(1));
  Bar.SetButtonCaption(1, 'Deux');
  Bar.SetButtonImage(0, 'not-embedded.bmp');
  Fails(-1);
  Fails(3);
  Log := Log + 'done';
end.
)";

// Every Check passes, so only the two Fails calls write to the log. With three buttons, index 3 is
// out of bounds. SetButtonImage with a name that is not embedded raises nothing.
TEST_F(ToolBar, PropertiesReadBackAsAScriptSetThem) {
  EXPECT_EQ(runProgram(kPropertyProgram),
            "EStringListError: List index out of bounds (-1);"
            "EStringListError: List index out of bounds (3);"
            "done");
}

// The resource directive embeds a picture in the image; a button finds it
// by its base name in any case, and a file named on a button is not read.
TEST_F(ToolBar, ThePictureOfAResourceDirectiveReachesTheButton) {
  kxtest::TempDir dir;
  QByteArray bmp = bitmapBytes(QSize(20, 18), Qt::darkGreen, Qt::white);
  kxtest::writeAll(dir / "tool.bmp", bmp.toStdString());
  kxtest::writeAll(dir / "file.bmp", bmp.toStdString());
  // Only tool.bmp is named by the resource directive. The button asks for 'Tool.BMP', a different
  // case, while file.bmp is named by its full path and has identical contents, so only the
  // embedding can explain a picture.
  std::string source = "var\n  Log: string;\n  W: CWindow;\n  Bar: CToolBar;\n{$R '" + (dir / "tool.bmp") +
                       "'}\nbegin\n"
                       "  W := CWindow.Create(nil, 'Pictures', 0, 0, 200, 60, 0);\n"
                       "  Bar := CToolBar.Create(W, nil);\n"
                       "  Bar.AddButton('Tool.BMP', 'Tool', nil, tbsButton);\n"
                       "  Bar.AddButton('" + (dir / "file.bmp") + "', 'File', nil, tbsButton);\n"
                       "  W.Show;\n  CApplication.Run;\n  Log := 'ran';\nend.\n";
  // Both sizes start invalid, and fromFile becomes valid only if the second button got an icon. If
  // the action never ran, fromFile would stay invalid, but embedded would too, and the check on it
  // catches that.
  QSize embedded, fromFile(-1, -1);
  whenShown([&] {
    if (QToolButton* b = toolButton(0); b && !b->icon().isNull()) embedded = b->icon().availableSizes().value(0);
    if (QToolButton* b = toolButton(1)) fromFile = b->icon().isNull() ? QSize() : QSize(1, 1);
  });
  // Giving an image file makes runProgram save and reload the machine, which carries the
  // directive's picture through the file.
  EXPECT_EQ(runProgram(source, dir / "prog.kxx"), "ran");
  EXPECT_EQ(embedded, QSize(20, 18));
  EXPECT_FALSE(fromFile.isValid());
}

}  // namespace
}  // namespace kx::gui
