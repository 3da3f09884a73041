// CPaintBox: the published methods, and the bitmap to and from files and
// streams.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include "classes/class_builder.h"
#include "classes/cstream.h"
#include "gui/gui_classes.h"
#include "gui/image.h"
#include "gui/paint_box.h"
#include "gui/pictures.h"
#include "vm/errors.h"
#include "vm/strings.h"
#include "vm/value_types.h"

namespace kx::gui {
namespace {

using classes::CStream;
using runtime::OpenArray;
using runtime::Str;

// Both exceptions are raised here only when picture data cannot be read or written, or when
// DrawImageObject gets an unsupported source.
KX_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
KX_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

// Bitmap data (a BMP file's bytes) as a picture.
QImage readBitmap(const QByteArray& bytes) {
  // Decodes with a BMP format hint. A failed read, or a read that yields a null image, raises
  // EInvalidGraphic; an empty byte array fails the same way.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  QImage image;
  if (!reader.read(&image) || image.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  return image;
}

// Encodes the bitmap as BMP in memory. box.image() finishes any pending drawing first, so the
// bytes hold everything drawn so far. A failed write raises EInvalidGraphic.
QByteArray bitmapData(CPaintBox& box) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(box.image())) throw EInvalidGraphic("Bitmap image is not valid");
  return bytes;
}

// The picture format of a file name's extension; bitmap for the others.
QByteArray formatOf(std::string_view fileName) {
  // Takes the last dot. A slash after it means the dot belongs to a directory, so "dir.v2/pic"
  // gives bmp. "a/Photo.JPEG" lowercases to "jpeg" and gives jpg, and a name ending in a dot has
  // an empty extension and gives bmp.
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || fileName.find('/', dot) != std::string_view::npos) return "bmp";
  QByteArray ext = QByteArray(fileName.data() + dot + 1, qsizetype(fileName.size() - dot - 1)).toLower();
  if (ext == "png") return "png";
  if (ext == "jpg" || ext == "jpeg") return "jpg";
  return "bmp";
}

// Deleter for the unique_ptr in LoadFromFile, so the file stream is released through
// classes::freeObject also when reading or decoding throws.
void destroyStream(CStream* s) { classes::freeObject(s); }

// The script constructor. Every wrapper below forwards to CPaintBox and takes the box as its last
// parameter.
CPaintBox* CreatePaintBox(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CPaintBox(left, top, width, height);
}
void Clear(CPaintBox& self) { self.clear(); }
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, CPaintBox& self) { self.line(x1, y1, x2, y2); }
void Rectangle(int32_t x, int32_t y, int32_t w, int32_t h, CPaintBox& self) { self.rectangle(x, y, w, h); }
void Ellipse(int32_t x, int32_t y, int32_t w, int32_t h, CPaintBox& self) { self.ellipse(x, y, w, h); }
void RoundRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch, CPaintBox& self) {
  self.roundRect(x, y, w, h, cw, ch);
}
void Arc(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
         CPaintBox& self) {
  // Arc and Pie share CPaintBox::arc and differ only in the last flag. The points x3,y3 and x4,y4
  // are passed unchanged as the from and to points.
  self.arc(x, y, w, h, QPoint(x3, y3), QPoint(x4, y4), false);
}
void Pie(int32_t x, int32_t y, int32_t w, int32_t h, int32_t x3, int32_t y3, int32_t x4, int32_t y4,
         CPaintBox& self) {
  self.arc(x, y, w, h, QPoint(x3, y3), QPoint(x4, y4), true);
}
// Copies the script's TPoint array into QPoints in the same order. An empty array gives an empty
// vector, which is passed on to polyline as it is.
std::vector<QPoint> pointsOf(const OpenArray<TPoint>& points) {
  std::vector<QPoint> out;
  out.reserve(size_t(points.size()));
  for (int32_t i = 0; i < points.size(); ++i) {
    TPoint p = points[i];
    out.emplace_back(p.X, p.Y);
  }
  return out;
}
void Polyline(OpenArray<TPoint> points, CPaintBox& self) { self.polyline(pointsOf(points), false); }
void Polygon(OpenArray<TPoint> points, CPaintBox& self) { self.polyline(pointsOf(points), true); }
void Fill(int32_t x, int32_t y, CPaintBox& self) { self.fill(x, y); }
void TextOut(int32_t x, int32_t y, Str text, CPaintBox& self) { self.textOut(x, y, text.view()); }
int32_t TextWidth(Str text, CPaintBox& self) { return self.textSize(text.view()).width(); }
int32_t TextHeight(Str text, CPaintBox& self) { return self.textSize(text.view()).height(); }
void SetPixel(int32_t x, int32_t y, int32_t color, CPaintBox& self) { self.setPixel(x, y, color); }
int32_t GetPixel(int32_t x, int32_t y, CPaintBox& self) { return self.pixel(x, y); }

// Draws the named picture at its own size. loadPicture searches the embedded pictures, then the
// file system, and raises when neither has the name.
void DrawImage(int32_t x, int32_t y, Str name, CPaintBox& self) {
  QImage picture = loadPicture(name.view()).image;
  self.drawImage(x, y, picture.width(), picture.height(), picture);
}
// A negative width or a height of 0 or less stands for the picture's own.
void DrawImageEx(int32_t x, int32_t y, int32_t w, int32_t h, bool transparent, Str name, CPaintBox& self) {
  // Worked case: w = -1 with a 32-pixel-wide picture draws 32 wide, while w = 0 is passed on as 0.
  // Only bitmaps get a transparent colour, because withTransparentColor returns other kinds
  // unchanged.
  Picture picture = loadPicture(name.view());
  QImage image = transparent ? withTransparentColor(picture) : picture.image;
  self.drawImage(x, y, w < 0 ? image.width() : w, h <= 0 ? image.height() : h, image);
}
void DrawImageObject(int32_t x, int32_t y, classes::CObject* source, CPaintBox& self) {
  // A CPaintBox source is checked before an image view. Anything else raises
  // EInvalidGraphicOperation before anything is drawn.
  QImage picture;
  if (auto* box = dynamic_cast<CPaintBox*>(source)) picture = box->image();  // a copy: the box may be self
  else if (std::optional<QImage> shown = imageViewPicture(source)) picture = *shown;
  else throw EInvalidGraphicOperation("DrawImageObject draws a CImage or a CPaintBox only");
  self.drawImage(x, y, picture.width(), picture.height(), picture);
}

// The colours are plain fields read when drawing. Line width goes through setLineWidth, which
// turns a negative width into 0.
int32_t GetLineColor(CPaintBox& self) { return self.lineColor; }
void SetLineColor(int32_t v, CPaintBox& self) { self.lineColor = v; }
int32_t GetFillColor(CPaintBox& self) { return self.fillColor; }
void SetFillColor(int32_t v, CPaintBox& self) { self.fillColor = v; }
int32_t GetLineWidth(CPaintBox& self) { return self.lineWidth(); }
void SetLineWidth(int32_t v, CPaintBox& self) { self.setLineWidth(v); }
// MaxX and MaxY are the bitmap's size. Setting one resizes and keeps the other side, so
// SetMaxX(200) on a 100 x 50 box gives 200 x 50, with the new pixels white.
int32_t GetMaxX(CPaintBox& self) { return self.size().width(); }
void SetMaxX(int32_t v, CPaintBox& self) { self.resize(v, self.size().height()); }
int32_t GetMaxY(CPaintBox& self) { return self.size().height(); }
void SetMaxY(int32_t v, CPaintBox& self) { self.resize(self.size().width(), v); }
// Drawing has one engine here: the choice is kept by nobody.
bool GetUseGDIPlus(CPaintBox&) { return false; }
void SetUseGDIPlus(bool, CPaintBox&) {}

// The format comes from the extension through formatOf. QImageWriter's own error text is appended
// to the EFCreateError message.
void SaveToFile(Str fileName, CPaintBox& self) {
  std::string name(fileName.view());
  QImageWriter writer(qtText(name), formatOf(name));
  if (!writer.write(self.image()))
    throw classes::EFCreateError("Cannot create file \"" + name + "\". " + writer.errorString().toStdString());
}
// Reads the whole file and decodes it through readBitmap. Files longer than 0x7FFFFFFF bytes raise
// EInvalidGraphic before any buffer is allocated.
void LoadFromFile(Str fileName, CPaintBox& self) {
  using namespace classes::file_mode;
  // Opened for reading with writes by others denied. destroyStream frees it on every exit,
  // including exceptions from readExact or readBitmap.
  std::unique_ptr<CStream, void (*)(CStream*)> file(
      new classes::CFileStream(std::string(fileName.view()), kOpenRead | kShareDenyWrite), destroyStream);
  int64_t size = file->size();
  if (size > 0x7FFFFFFF) throw EInvalidGraphic("Bitmap image is not valid");
  QByteArray bytes(qsizetype(size), '\0');
  file->readExact(bytes.data(), size_t(size));
  self.setImage(readBitmap(bytes));
}
// A bitmap in a stream is as long as its header says.
void LoadFromStream(CStream& stream, CPaintBox& self) {
  // Only the bytes from the current position to the end count. A position past the end gives 0
  // rather than a negative count.
  int64_t left = std::max<int64_t>(stream.size() - stream.position(), 0);
  uint8_t header[14] = {};
  if (left < int64_t(sizeof header)) throw EInvalidGraphic("Bitmap image is not valid");
  stream.readExact(header, sizeof header);
  // Bytes 2 to 5 of the BMP file header hold the whole file's size, little-endian. For example,
  // bytes 36 00 01 00 give 0x10036 = 65590.
  uint32_t size = uint32_t(header[2]) | uint32_t(header[3]) << 8 | uint32_t(header[4]) << 16 | uint32_t(header[5]) << 24;
  // A size below 14 cannot hold the header, and a size above what is left would read past the
  // stream's end. Both raise before the rest of the bitmap is read.
  if (header[0] != 'B' || header[1] != 'M' || size < sizeof header || int64_t(size) > left)
    throw EInvalidGraphic("Bitmap image is not valid");
  QByteArray bytes(qsizetype(size), '\0');
  std::memcpy(bytes.data(), header, sizeof header);
  // Reads exactly the rest of the bitmap, so any data after it stays in the stream for the next
  // read.
  stream.readExact(bytes.data() + sizeof header, size - sizeof header);
  self.setImage(readBitmap(bytes));
}
// Writes the whole BMP encoding at the stream's current position, advancing it by the encoded
// length.
void SaveToStream(CStream& stream, CPaintBox& self) {
  QByteArray bytes = bitmapData(self);
  stream.writeExact(bytes.data(), size_t(bytes.size()));
}

}  // namespace

// Binds each wrapper to the script name beside it. Scripts reach the methods by these names, not
// by the C++ function names.
void registerPaintBoxClass() {
  auto c = classes::publishClass<CPaintBox>();
  c.method<&CreatePaintBox>("__Create");
  c.method<&Clear>("Clear");
  c.method<&Line>("Line");
  c.method<&Rectangle>("Rectangle");
  c.method<&Ellipse>("Ellipse");
  c.method<&RoundRect>("RoundRect");
  c.method<&Arc>("Arc");
  c.method<&Pie>("Pie");
  c.method<&Polyline>("Polyline");
  c.method<&Polygon>("Polygon");
  c.method<&Fill>("Fill");
  c.method<&TextOut>("TextOut");
  c.method<&TextWidth>("TextWidth");
  c.method<&TextHeight>("TextHeight");
  c.method<&SetPixel>("SetPixel");
  c.method<&GetPixel>("GetPixel");
  c.method<&DrawImage>("DrawImage");
  c.method<&DrawImageEx>("DrawImageEx");
  c.method<&DrawImageObject>("DrawImageObject");
  c.method<&GetLineColor>("GetLineColor");
  c.method<&SetLineColor>("SetLineColor");
  c.method<&GetFillColor>("GetFillColor");
  c.method<&SetFillColor>("SetFillColor");
  c.method<&GetLineWidth>("GetLineWidth");
  c.method<&SetLineWidth>("SetLineWidth");
  c.method<&GetMaxX>("GetMaxX");
  c.method<&SetMaxX>("SetMaxX");
  c.method<&GetMaxY>("GetMaxY");
  c.method<&SetMaxY>("SetMaxY");
  c.method<&GetUseGDIPlus>("GetUseGDIPlus");
  c.method<&SetUseGDIPlus>("SetUseGDIPlus");
  c.method<&SaveToFile>("SaveToFile");
  c.method<&LoadFromFile>("LoadFromFile");
  c.method<&LoadFromStream>("LoadFromStream");
  c.method<&SaveToStream>("SaveToStream");
}

}  // namespace kx::gui
