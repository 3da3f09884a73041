// Pictures by name: the program's embedded pictures first, then files.
//
// An embedded picture is a record of the resource block behind the image
// (vm/resources.h) of kind 1 (bitmap), 2 (icon), 3 (metafile) or 4 (JPEG),
// found by name without regard to case and read by Qt's image readers.
// Metafiles have no reader here and count as not found.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QIcon>
#include <QImage>

namespace kx::gui {

enum PictureKind : int32_t { pkBitmap = 1, pkIcon = 2, pkMetafile = 3, pkJpeg = 4 };

struct Picture {
  PictureKind kind;
  QImage image;  // the picture (an icon's largest image)
  QIcon icon;    // every size an icon file holds; for other kinds, the image
};

// The embedded picture name, or nullopt when the program has none of that
// name or it cannot be read.
std::optional<Picture> findEmbeddedPicture(std::string_view name);

// The embedded picture name, else the picture file name (format from its
// contents).  Raises "Cannot open file "name". ..." for a missing file and
// "Picture format not supported" for one Qt cannot read.
Picture loadPicture(std::string_view name);

// A bitmap as a menu or tool-bar picture: its bottom-left pixel's colour is
// transparent.  Icons and other pictures are returned unchanged.
QImage withTransparentColor(const Picture& picture);

}  // namespace kx::gui
