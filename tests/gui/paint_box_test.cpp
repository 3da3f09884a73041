// The paint box from scripts: drawings compared pixel by pixel with small
// PNG fixtures (tests/gui/fixtures), the properties' rules, pictures, and
// the bitmap through files and streams.
//
// A fixture was made from a run checked by eye; to make one again, run with
// KX_UPDATE_FIXTURES=1 and look at the PNG it writes before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "tests/gui/harness.h"
#include "tests/gui/script_harness.h"

namespace kx::gui {
namespace {

namespace fs = std::filesystem;
using test::runScript;

fs::path fixtures() { return fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "tests" / "gui" / "fixtures"; }
// Per process: ctest may run the tests of this file side by side.
fs::path scratch(const std::string& name) {
  return fs::temp_directory_path() / ("kx_paint_" + std::to_string(getpid()) + "_" + name);
}

// Runs body on a paint box B of width × height and returns its bitmap.
QImage drawn(const std::string& body, int width, int height, std::string* output = nullptr) {
  fs::path out = scratch("drawn.png");
  fs::remove(out);
  auto r = runScript("var B: CPaintBox; M: CMemoryStream; I: CImage;\nbegin\n  B := CPaintBox.Create(0, 0, " + std::to_string(width) + ", " +
                     std::to_string(height) + ");\n" + body + "\n  B.SaveToFile('" + out.string() + "');\nend.\n");
  EXPECT_EQ(r.error, "") << body;
  if (output) *output = r.output;
  QImage image(QString::fromStdString(out.string()));
  fs::remove(out);
  return image.convertToFormat(QImage::Format_RGB32);
}

// The first pixel where a and b differ, as text; "" when they are equal.
std::string difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size())
    return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " <> " +
           std::to_string(b.width()) + "x" + std::to_string(b.height());
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
               QColor(a.pixel(x, y)).name().toStdString() + " <> " + QColor(b.pixel(x, y)).name().toStdString();
  return "";
}

struct Drawing {
  const char* fixture;
  int width, height;
  const char* body;
};

// Each drawing against its fixture.
TEST(GuiPaintBox, DrawingsMatchTheirFixtures) {
  const Drawing cases[] = {
      // Lines leave out their end point, in every direction.
      {"lines", 16, 16,
       "B.Line(1, 1, 9, 1); B.Line(1, 3, 1, 9); B.Line(3, 3, 9, 9); B.Line(14, 14, 10, 10);"
       "B.Line(12, 1, 15, 7); B.LineColor := clRed; B.Line(6, 12, 6, 12);"},
      // Outline inside the box, filled, no fill with clNone, a thick outline.
      {"rectangles", 32, 16,
       "B.LineColor := clBlue; B.FillColor := clYellow; B.Rectangle(1, 1, 8, 6);"
       "B.FillColor := clNone; B.Rectangle(10, 1, 8, 6);"
       "B.LineWidth := 2; B.FillColor := clLime; B.Rectangle(20, 1, 10, 8);"
       "B.LineWidth := 0; B.Rectangle(1, 9, 1, 1); B.Rectangle(4, 9, 3, -4);"},
      {"ellipses", 32, 16,
       "B.FillColor := clYellow; B.Ellipse(1, 1, 14, 10); B.FillColor := clNone; B.LineWidth := 2;"
       "B.Ellipse(16, 1, 15, 14); B.RoundRect(3, 12, 10, 4, 4, 4);"},
      // Arcs from the first ray counter-clockwise to the second.
      {"arcs", 32, 16,
       "B.Arc(1, 1, 14, 14, 15, 8, 1, 8); B.LineColor := clBlue; B.FillColor := clYellow;"
       "B.Pie(17, 1, 14, 14, 31, 8, 24, 15);"},
      {"polygon", 16, 16,
       "B.FillColor := clAqua; B.Polygon([Point(1, 1), Point(14, 4), Point(6, 14)]);"
       "B.LineColor := clRed; B.Polyline([Point(1, 14), Point(4, 10), Point(8, 14)]);"},
      // The flood fill stops at other colours and goes round corners.
      {"fill", 16, 16,
       "B.Rectangle(0, 0, 10, 10); B.Line(5, 0, 5, 7); B.FillColor := clRed; B.Fill(2, 2);"
       "B.FillColor := clNone; B.Fill(12, 12);"},
      {"pixels", 16, 16,
       "B.SetPixel(0, 0, clRed); B.SetPixel(15, 15, $00FF8000); B.SetPixel(3, 7, clBlack);"
       "B.SetPixel(-1, 3, clRed); B.SetPixel(16, 3, clRed); B.SetPixel(5, 5, clNone);"},
      // Text in a fixed font, non-ASCII, upright and turned by 90 degrees.
      {"text", 64, 32,
       "B.FontName := 'DejaVu Sans'; B.FontSize := 8; B.FontColor := clBlue;"
       "B.FillColor := clYellow; B.Rectangle(0, 0, 64, 32); B.TextOut(2, 1, 'Grüße');"
       "B.FontOrientation := 900; B.FontColor := clRed; B.TextOut(50, 30, 'Äq');"},
  };
  bool update = std::getenv("KX_UPDATE_FIXTURES") != nullptr;
  for (const Drawing& d : cases) {
    SCOPED_TRACE(d.fixture);
    QImage got = drawn(d.body, d.width, d.height);
    fs::path fixture = fixtures() / (std::string(d.fixture) + ".png");
    if (update) got.save(QString::fromStdString(fixture.string()));
    QImage want(QString::fromStdString(fixture.string()));
    ASSERT_FALSE(want.isNull()) << fixture;
    EXPECT_EQ(difference(got, want.convertToFormat(QImage::Format_RGB32)), "");
  }
}

// The area a shape covers lies exactly inside its box, for every pen width.
TEST(GuiPaintBox, ShapesStayInsideTheirBox) {
  for (const char* shape : {"Rectangle", "Ellipse", "RoundRect"})
    for (int width : {0, 1, 3}) {
      std::string args = std::string(shape) == "RoundRect" ? "(3, 4, 20, 11, 6, 6)" : "(3, 4, 20, 11)";
      QImage got = drawn("B.LineWidth := " + std::to_string(width) + "; B.FillColor := clNone; B." + shape + args + ";",
                         32, 24);
      QRect covered;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
          if (got.pixel(x, y) != qRgb(255, 255, 255)) covered |= QRect(x, y, 1, 1);
      EXPECT_EQ(covered, QRect(3, 4, 20, 11)) << shape << " width " << width;
      EXPECT_EQ(got.pixel(13, 9), qRgb(255, 255, 255)) << shape << " is not filled";
    }
}

// Coordinates and sizes at the ends of the integers draw what lies in the
// bitmap, in reasonable time, without overflowing.
TEST(GuiPaintBox, ExtremeArgumentsAreHarmless) {
  std::string output;
  QImage got = drawn(R"(
  B.FillColor := clYellow;
  B.Rectangle(-2147483647, -2147483647, 2147483647, 2147483647);
  B.Rectangle(2147483647, 5, -2147483647, 3);
  B.Line(-2147483647, 3, 2147483647, 3);
  B.Line(2147483647, -2147483647, -2147483647, 2147483647);
  B.Ellipse(-100000, -100000, 200000, 200000);
  B.RoundRect(-5, -5, 2147483647, 2147483647, -2147483647, 2147483647);
  B.Pie(0, 0, 0, 0, 1, 1, 1, 1); B.Arc(3, 3, -6, -6, 0, 0, 0, 0);
  B.LineWidth := 2147483647; B.Line(0, 0, 10, 10); B.Rectangle(1, 1, 5, 5);
  B.Polygon([Point(-2147483647, 0), Point(2147483647, 5), Point(0, 2147483647)]);
  B.TextOut(2147483647, -2147483647, 'x'); B.DrawImageObject(-2147483647, 2147483647, B);
  B.Fill(-1, 0); B.Fill(0, 2147483647);
  B.MaxX := -5; WriteLn(IntToStr(B.MaxX) + ' ' + IntToStr(B.MaxY)); B.Line(0, 0, 5, 5); B.Clear;
  B.MaxX := 4;
)",
                     16, 8, &output);
  EXPECT_EQ(output, "0 8\n");
  EXPECT_EQ(got.size(), QSize(4, 8));
}

// What the script reads back: the line width's floor, UseGDIPlus, pixels,
// text measures that match the drawn text, and the bitmap's size.
TEST(GuiPaintBox, PropertiesAndMeasures) {
  std::string output;
  QImage got = drawn(R"(
  B.LineWidth := -3; WriteLn('width ' + IntToStr(B.LineWidth));
  B.UseGDIPlus := True; WriteLn('gdi ' + BoolToStr(B.UseGDIPlus));
  B.LineColor := $123456; B.FillColor := clNone; WriteLn('colours ' + IntToStr(B.LineColor) + ' ' + IntToStr(B.FillColor));
  B.SetPixel(2, 3, $00C08040);
  WriteLn('pixel ' + IntToStr(B.GetPixel(2, 3)) + ' ' + IntToStr(B.GetPixel(0, 0)) + ' ' + IntToStr(B.GetPixel(40, 3)));
  B.FontName := 'DejaVu Sans'; B.FontSize := 10;
  WriteLn('measures ' + BoolToStr(B.TextWidth('Wäll') > B.TextWidth('W')) + ' ' + BoolToStr(B.TextHeight('x') = B.TextHeight('Ég')));
  B.SetPixel(38, 1, clRed);
  B.MaxX := 60; B.MaxY := 30;
  WriteLn('size ' + IntToStr(B.MaxX) + 'x' + IntToStr(B.MaxY) + ' ' + IntToStr(B.GetPixel(38, 1)) + ' ' + IntToStr(B.GetPixel(59, 29)));
  B.FillColor := clWhite; B.Clear;
  B.FontColor := clBlack; B.TextOut(1, 1, 'Wäll');
  WriteLn('text ' + IntToStr(B.TextWidth('Wäll')) + ' ' + IntToStr(B.TextHeight('Wäll')));
)",
                     40, 20, &output);
  std::string head = output.substr(0, output.find("text "));
  EXPECT_EQ(head,
            "width 0\ngdi False\ncolours 1193046 536870911\npixel 12615744 16777215 -1\nmeasures True True\n"
            "size 60x30 255 16777215\n");
  // The drawn text lies within TextWidth × TextHeight of its corner.
  int tw = 0, th = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + output.find("text "), "text %d %d", &tw, &th), 2) << output;
  QRect ink;
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.pixel(x, y) != qRgb(255, 255, 255)) ink |= QRect(x, y, 1, 1);
  EXPECT_TRUE(QRect(1, 1, tw, th).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
  EXPECT_GT(ink.width(), tw / 2);
}

// Clear fills the whole bitmap with the brush last set (a text leaves a
// clear brush, so Clear then does nothing), wherever the view is.
TEST(GuiPaintBox, ClearUsesTheLastBrush) {
  std::string output;
  drawn(R"(
  B.Left := 5; B.Top := 7;
  B.SetPixel(0, 0, clRed); B.Clear; WriteLn(BoolToStr(B.GetPixel(0, 0) = clWhite) + ' ' + BoolToStr(B.GetPixel(9, 9) = clWhite));
  B.FillColor := clBlue; B.Rectangle(0, 0, 1, 1); B.FillColor := clRed; B.Clear;
  WriteLn(BoolToStr(B.GetPixel(9, 9) = clBlue));
  B.Fill(3, 3); B.TextOut(0, 0, ''); B.FillColor := clLime; B.Clear; WriteLn(BoolToStr(B.GetPixel(9, 9) = clRed));
  B.Ellipse(0, 0, 2, 2); B.Clear; WriteLn(BoolToStr(B.GetPixel(9, 9) = clLime));
)",
        10, 10, &output);
  EXPECT_EQ(output, "True True\nTrue\nTrue\nTrue\n");
}

// Pictures by file: natural size with -1/0, stretched, drawn from another box.
TEST(GuiPaintBox, DrawsPictures) {
  fs::path picture = scratch("picture.bmp");
  QImage source(3, 2, QImage::Format_RGB32);
  source.fill(Qt::red);
  source.setPixel(0, 1, qRgb(0, 0, 255));
  ASSERT_TRUE(source.save(QString::fromStdString(picture.string())));
  std::string name = picture.string();
  QImage got = drawn("B.DrawImage(1, 1, '" + name + "'); B.DrawImageEx(6, 1, -1, 0, False, '" + name +
                         "'); B.DrawImageEx(10, 1, 6, 4, False, '" + name + "');"
                         "B.DrawImageEx(1, 6, 3, 2, True, '" + name + "'); B.DrawImageObject(1, 10, B);",
                     20, 20);
  QImage want(20, 20, QImage::Format_RGB32);
  want.fill(Qt::white);
  {
    QPainter p(&want);
    p.drawImage(QPoint(1, 1), source);
    p.drawImage(QPoint(6, 1), source);
    p.drawImage(QRect(10, 1, 6, 4), source);
    p.fillRect(QRect(1, 6, 3, 1), Qt::red);  // blue, the bottom-left colour, is transparent
    p.fillRect(QRect(2, 7, 2, 1), Qt::red);
  }
  QImage copy = want.copy();
  { QPainter p(&want); p.drawImage(QPoint(1, 10), copy); }
  EXPECT_EQ(difference(got, want), "");
  fs::remove(picture);

  // The picture an image view shows, its transparent colour applied.
  fs::path shown = scratch("shown.bmp");
  ASSERT_TRUE(source.save(QString::fromStdString(shown.string())));
  got = drawn("B.DrawImageObject(2, 3, CImage.Create(0, 0, 9, 9, '" + shown.string() +
                  "')); I := CImage.Create(0, 0, 9, 9, '" + shown.string() +
                  "'); I.Transparent := True; B.DrawImageObject(8, 3, I);",
              16, 8);
  want = QImage(16, 8, QImage::Format_RGB32);
  want.fill(Qt::white);
  {
    QPainter p(&want);
    p.drawImage(QPoint(2, 3), source);
    p.fillRect(QRect(8, 3, 3, 1), Qt::red);
    p.fillRect(QRect(9, 4, 2, 1), Qt::red);
  }
  EXPECT_EQ(difference(got, want), "");
  fs::remove(shown);

  auto r = runScript("var B: CPaintBox;\nbegin\n B := CPaintBox.Create(0, 0, 5, 5);\n"
                     " try B.DrawImage(0, 0, '/no/such.bmp') except WriteLn(ErrMessage) end;\n"
                     " try B.DrawImageObject(0, 0, CButton.Create('x', 0, 0, 9, 9, nil)) except WriteLn(ErrMessage) end;\n"
                     "end.\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output, "Cannot open file \"/no/such.bmp\". No such file or directory\nDrawImageObject draws a CImage or a CPaintBox only\n");
}

// The bitmap survives a file and a memory stream; bad data raises clear errors.
TEST(GuiPaintBox, SavesAndLoads) {
  fs::path bmp = scratch("round.bmp"), png = scratch("round.png"), junk = scratch("junk.bmp");
  { FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("BM not a bitmap at all", f); std::fclose(f); }
  std::string output;
  drawn("  B.SetPixel(1, 2, $00345678); B.SetPixel(7, 4, clBlue);\n"
        "  B.SaveToFile('" + bmp.string() + "'); B.SaveToFile('" + png.string() + "');\n"
        "  B.Clear; B.MaxX := 3; B.LoadFromFile('" + bmp.string() + "');\n"
        "  WriteLn(IntToStr(B.MaxX) + ' ' + IntToStr(B.MaxY) + ' ' + IntToStr(B.GetPixel(1, 2)) + ' ' + IntToStr(B.GetPixel(7, 4)));\n"
        "  M := CMemoryStream.Create; M.WriteInt(77); B.SaveToStream(M); M.WriteInt(88);\n"
        "  B.MaxX := 2; B.SetPixel(1, 2, clRed); M.Position := 4; B.LoadFromStream(M);\n"
        "  WriteLn(IntToStr(B.MaxX) + ' ' + IntToStr(B.GetPixel(1, 2)) + ' ' + IntToStr(M.ReadInt));\n"
        "  try B.LoadFromFile('/no/such.bmp') except WriteLn(ErrName + ': ' + ErrMessage) end;\n"
        "  try B.LoadFromFile('" + junk.string() + "') except WriteLn(ErrMessage) end;\n"
        "  M.Position := 0; try B.LoadFromStream(M) except WriteLn(ErrMessage) end;\n"
        "  WriteLn(IntToStr(B.MaxX) + ' ' + IntToStr(B.MaxY));\n  M.Free;",
        8, 5, &output);
  EXPECT_EQ(output,
            "8 5 3430008 16711680\n8 3430008 88\n"
            "EFOpenError: Cannot open file \"/no/such.bmp\". No such file or directory\n"
            "Bitmap image is not valid\nBitmap image is not valid\n8 5\n");
  QImage saved(QString::fromStdString(png.string()));
  EXPECT_EQ(saved.format() == QImage::Format_Invalid ? 0 : saved.pixel(1, 2), qRgb(0x78, 0x56, 0x34));
  char head[2] = {};
  FILE* f = std::fopen(bmp.c_str(), "rb");
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fread(head, 1, 2, f), 2u);
  std::fclose(f);
  EXPECT_EQ(std::string(head, 2), "BM");
  for (const fs::path& p : {bmp, png, junk}) fs::remove(p);
}

// Clicks and the mouse over the picture are the view's, at the view's
// coordinates.
TEST(GuiPaintBox, MouseOverThePictureReachesTheView) {
  test::afterShown("Mouse", [](QWidget& w) {
    QWidget* surface = nullptr;
    for (QWidget* child : w.findChildren<QWidget*>())
      if (child->objectName().isEmpty() && child->children().isEmpty() && child->width() == 60) surface = child;
    ASSERT_TRUE(surface);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(5, 6));
    QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(7, 8));
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; B: CPaintBox;
procedure Down(Sender: CObject; Button, Shift, X, Y: Integer);
begin
  if Sender = B then WriteLn('down ' + IntToStr(X) + ',' + IntToStr(Y));
end;
procedure Click(Sender: CObject); begin WriteLn('click'); end;
procedure Twice(Sender: CObject); begin WriteLn('double'); end;
begin
  W := CWindow.Create(nil, 'Mouse', 0, 0, 200, 100, poDesigned);
  B := CPaintBox.Create(10, 10, 60, 40);
  W.Insert(B);
  B.OnMouseDown := @Down; B.OnClick := @Click; B.OnDblClick := @Twice;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  EXPECT_NE(r.output.find("down 5,6\nclick\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("double"), std::string::npos) << r.output;
}

// The view shows the whole bitmap stretched to its own size, also after
// MaxX made the bitmap wider.
TEST(GuiPaintBox, ViewShowsTheBitmapStretched) {
  QImage shown;
  test::afterShown("Stretch", [&](QWidget& w) {
    for (QWidget* child : w.findChildren<QWidget*>())
      if (child->children().isEmpty() && child->size() == QSize(40, 20)) shown = child->grab().toImage();
    w.close();
  });
  auto r = runScript(R"(
var W: CWindow; B: CPaintBox;
begin
  W := CWindow.Create(nil, 'Stretch', 0, 0, 200, 100, poDesigned);
  B := CPaintBox.Create(10, 10, 40, 20);
  W.Insert(B);
  B.LineColor := clRed; B.FillColor := clRed; B.Rectangle(0, 0, 20, 20);
  B.MaxX := 80;
  CApplication.Run;
end.
)");
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(shown.size(), QSize(40, 20));
  // Red was half of the 40-pixel bitmap; now a quarter of 80, shown in 40.
  EXPECT_EQ(shown.pixel(9, 10), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(shown.pixel(39, 19), qRgb(255, 255, 255));
}

// examples/plot.kxs as a user sees it (docs/images/plot.png comes from
// here): the curve is drawn and the view shows the bitmap at its size.
TEST(GuiPaintBox, PlotExampleRuns) {
  fs::path examples = fs::path(KX_SOURCE_UNITS_DIR).parent_path() / "examples";
  std::ifstream in(examples / "plot.kxs");
  std::stringstream source;
  source << in.rdbuf();
  ASSERT_FALSE(source.str().empty());
  test::afterShown("Plot", [&](QWidget& w) {
    QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Some of the curve's blue, some black of the axes and labels.
    int blue = 0, black = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        blue += shot.pixel(x, y) == qRgb(0, 0, 255);
        black += shot.pixel(x, y) == qRgb(0, 0, 0);
      }
    EXPECT_GT(blue, 400);
    EXPECT_GT(black, 400);
    test::saveShot(w, "plot");
    w.close();
  });
  auto r = test::runScript(source.str(), examples.string());
  EXPECT_EQ(r.error, "");
}

}  // namespace
}  // namespace kx::gui
