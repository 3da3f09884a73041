// The pictures of the standard dialogs, drawn here: the four 48 by 48 icons
// of the message box and the small pictures of its buttons.
#pragma once

#include <QPixmap>

namespace kx::gui {

enum class MessageIcon { Error, Question, Warning, Information };

// A 48 by 48 icon on a transparent background.
QPixmap messageIcon(MessageIcon icon);

enum class ButtonPicture { OK, Cancel, Yes, No, Abort, Retry, Ignore };

// A 16 by 16 picture for a button of that role.
QPixmap buttonPicture(ButtonPicture role);

}  // namespace kx::gui
