// CImage as other views see it: the picture an image view shows.
#pragma once

#include <optional>

#include <QImage>

#include "classes/object_model.h"

namespace kx::gui {

// The picture shown by object when it is a CImage (as shown: a bitmap's
// transparent colour applied when Transparent is on); nullopt for other
// objects.  An image view without a picture gives an empty image.
std::optional<QImage> imageViewPicture(classes::CObject* object);

}  // namespace kx::gui
