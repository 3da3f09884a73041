// Pictures by name: the resource block first, then the file system.
#include "gui/pictures.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <QBuffer>
#include <QImageReader>

#include "classes/cstream.h"
#include "vm/errors.h"
#include "vm/resources.h"

namespace kx::gui {
namespace {

KX_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// Reads a picture of kind from bytes; nullopt when Qt cannot.
std::optional<Picture> decode(PictureKind kind, const std::string& bytes) {
  // fromRawData does not copy, so bytes must outlive the buffer and the reader, which both end
  // with this function.
  QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  Picture picture{kind, {}, {}};
  // No format is given, so QImageReader picks one from the contents.
  if (!reader.read(&picture.image) || picture.image.isNull()) return std::nullopt;
  // An icon file holds several sizes: the icon keeps them all.
  picture.icon.addPixmap(QPixmap::fromImage(picture.image));
  while (reader.jumpToNextImage()) {
    QImage next;
    if (!reader.read(&next) || next.isNull()) break;
    picture.icon.addPixmap(QPixmap::fromImage(next));
    // The largest image by pixel count becomes the picture's image; on a tie the earlier one
    // stays. For example, 16x16, 48x48, 32x32 keeps 48x48. The loop stops at the first image that
    // fails to read.
    if (next.width() * next.height() > picture.image.width() * picture.image.height()) picture.image = next;
  }
  return picture;
}

}  // namespace

std::optional<Picture> findEmbeddedPicture(std::string_view name) {
  ResourceData data;
  // A record is decoded with its stored kind. One that Qt cannot read gives nullopt, the same as
  // no record, so loadPicture then tries a file of that name.
  if (!loadEmbeddedResource(name, ResourceUse::Picture, data)) return std::nullopt;
  if (data.kind == pkMetafile) return std::nullopt;  // no reader for metafiles here
  return decode(PictureKind(data.kind), data.bytes);
}

Picture loadPicture(std::string_view name) {
  if (std::optional<Picture> embedded = findEmbeddedPicture(name)) return std::move(*embedded);
  std::string path(name);
  std::ifstream in(path, std::ios::binary);
  // An empty name raises the same open error. When errno is 0, the message uses ENOENT's text.
  if (path.empty() || !in)
    throw classes::EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno ? errno : ENOENT));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string all = std::move(bytes).str();
  // Decoded first as a bitmap, then the kind is set from the detected format: ico and cur become
  // pkIcon, jpeg and jpg become pkJpeg, and others such as png stay pkBitmap.
  std::optional<Picture> picture = decode(pkBitmap, all);
  if (!picture) throw EInvalidGraphic("Picture format not supported");
  // The kind follows the file's contents, as the readers name them.
  QByteArray data = QByteArray::fromRawData(all.data(), qsizetype(all.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QByteArray format = QImageReader::imageFormat(&buffer);
  if (format == "ico" || format == "cur") picture->kind = pkIcon;
  else if (format == "jpeg" || format == "jpg") picture->kind = pkJpeg;
  return std::move(*picture);
}

QImage withTransparentColor(const Picture& picture) {
  if (picture.kind != pkBitmap || picture.image.isNull()) return picture.image;
  // Converted to ARGB32 so each scan line can be read as QRgb words with an alpha channel.
  QImage image = picture.image.convertToFormat(QImage::Format_ARGB32);
  // The key is the bottom-left pixel, and pixels are compared with alpha forced opaque. Every
  // match becomes the fully transparent 0, so a bitmap whose bottom-left pixel is white loses all
  // its white.
  QRgb key = image.pixel(0, image.height() - 1) | 0xFF000000u;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  return image;
}

}  // namespace kx::gui
