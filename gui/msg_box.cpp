// The library's own message box: a form laid out around its text.
//
// Sizes are the form's design sizes in pixels.  The window manager's frame
// is not ours to size, so the form's width stands for its outer width (the
// panels fill it, no border lies between them).
#include <algorithm>
#include <climits>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "gui/application.h"
#include "gui/dialog_form.h"
#include "gui/dialog_pictures.h"
#include "gui/dialog_terminal.h"
#include "gui/dialogs.h"
#include "gui/msg_box_buttons.h"
#include "runtime/strfuncs.h"

namespace kx::gui {
namespace {

constexpr int kMessagePanelHeight = 70;  // pnlMsg at design
constexpr int kButtonPanelHeight = 48;
// 70 + 48 = 118.
constexpr int kDesignHeight = kMessagePanelHeight + kButtonPanelHeight;  // client height at design: 118
constexpr int kLabelLeft = 72;
constexpr int kPictureSize = 48;
constexpr int kButtonWidth = 75, kButtonHeight = 25, kButtonTop = 11, kButtonGap = 8;

// X keeps window coordinates in 16 bits; beyond that Qt's geometry would
// overflow.
int screenCoordinate(int32_t v) { return std::clamp<int32_t>(v, SHRT_MIN, SHRT_MAX); }

// Bits 4 to 7 pick the icon: flags 0x34 give 0x30, which is Warning. Values 0x00 and 0x50 to 0xF0
// give none, and the picture is hidden.
std::optional<MessageIcon> iconOf(int32_t flags) {
  switch (flags & 0xF0) {
    case 0x10: return MessageIcon::Error;
    case 0x20: return MessageIcon::Question;
    case 0x30: return MessageIcon::Warning;
    case 0x40: return MessageIcon::Information;
    default: return std::nullopt;
  }
}

// Indexed by MsgButton, so the entries must follow the enum's order.
ButtonPicture pictureOf(MsgButton button) {
  static constexpr ButtonPicture kPictures[kMsgButtonCount] = {
      ButtonPicture::OK,    ButtonPicture::Yes,    ButtonPicture::No,    ButtonPicture::Abort,
      ButtonPicture::Retry, ButtonPicture::Ignore, ButtonPicture::Cancel};
  return kPictures[button];
}

// The message as the label shows it: wrapped at column 80, each line break
// a line feed.
QString wrappedMessage(std::string_view text) {
  std::string wrapped = rt::WrapTextEx(text, "\r\n", "\t -.", 80);
  QString shown = qtText(wrapped);
  // CRLF must be replaced first; replacing lone CR first would turn each CRLF into two line feeds.
  shown.replace("\r\n", "\n");
  shown.replace('\r', '\n');
  return shown;
}

class MsgBoxForm : public QDialog {
 public:
  MsgBoxForm(int32_t x, int32_t y, std::string_view text, std::string_view caption, int32_t flags,
             const DialogTexts& texts) {
    setObjectName("FrmKXMsgBox");
    setFont(formFont(11));
    // Flag 0x40000 is what setDialogBorder receives.
    setDialogBorder(*this, (flags & 0x40000) != 0);
    setWindowTitle(qtText(caption));

    auto* messagePanel = new QWidget(this);
    messagePanel->setObjectName("pnlMsg");
    auto* buttonPanel = new QWidget(this);
    buttonPanel->setObjectName("pnlButtons");
    auto* picture = new QLabel(messagePanel);
    picture->setObjectName("img");
    picture->setScaledContents(true);
    auto* label = new QLabel(messagePanel);
    label->setObjectName("lblMsg");
    // Plain text, so markup in the message is shown as typed.
    label->setTextFormat(Qt::PlainText);

    // Right alignment (0x80000) wins when both it and centring (0x10000000) are set.
    Qt::Alignment align = (flags & 0x80000) ? Qt::AlignRight : (flags & 0x10000000) ? Qt::AlignHCenter : Qt::AlignLeft;
    label->setAlignment(align | Qt::AlignTop);
    label->setText(wrappedMessage(text));
    // An empty message still reserves one line of height.
    QSize labelSize = label->sizeHint().expandedTo(QSize(0, label->fontMetrics().height()));

    if (std::optional<MessageIcon> icon = iconOf(flags))
      picture->setPixmap(messageIcon(*icon));
    else
      picture->hide();

    // The label gets 72 pixels on each side, but the width never drops below 3 * 75 + 40 = 265. A
    // 300-pixel label gives 444.
    int width = std::max(labelSize.width() + 2 * kLabelLeft, 3 * kButtonWidth + 40);
    // Only the label's height beyond the 48-pixel picture adds height: an 80-pixel label gives 118
    // + 32 = 150.
    int height = kDesignHeight + std::max(0, labelSize.height() - kPictureSize);
    // A form larger than the screen would hide its buttons (and cost a
    // backing store of that size): it keeps to the screen's free area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QSize area = screen->availableGeometry().size();
      // The screen limit never goes below the minimum width or the design height, so the buttons
      // keep their room on tiny screens.
      width = std::min(width, std::max(area.width(), 3 * kButtonWidth + 40));
      height = std::min(height, std::max(area.height(), kDesignHeight));
    }
    int panelHeight = height - kButtonPanelHeight;
    setFixedSize(width, height);
    messagePanel->setGeometry(0, 0, width, panelHeight);
    buttonPanel->setGeometry(0, panelHeight, width, kButtonPanelHeight);
    // The label is centred on the whole form, not on the space to the right of the picture. When
    // the screen limit shrinks the form, the offsets clamp to 0.
    label->setGeometry(std::max(0, (width - labelSize.width()) / 2), std::max(0, (panelHeight - labelSize.height()) / 2),
                       labelSize.width(), labelSize.height());
    picture->setGeometry(10, (panelHeight - kPictureSize) / 2, kPictureSize, kPictureSize);

    MsgButtonSet set = msgButtonSet(flags);
    escapeResult_ = set.escapeResult;
    QPushButton* buttons[kMsgButtonCount];
    // All seven buttons are built hidden and stored by MsgButton index, so the set's indices can
    // address them directly.
    for (int i = 0; i < kMsgButtonCount; ++i) {
      const MsgButtonInfo& info = msgButtonInfo(MsgButton(i));
      auto* button = new QPushButton(qtText(texts[info.text]), buttonPanel);
      button->setObjectName(info.objectName);
      button->setIcon(buttonPicture(pictureOf(MsgButton(i))));
      button->setIconSize(QSize(16, 16));
      button->setAutoDefault(true);
      button->hide();
      int32_t result = info.result;
      // result is captured by value, and done() makes execModal return that button's code.
      connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
      buttons[i] = button;
    }
    int count = int(set.shown.size());
    // Centres the row. For width 265 with three buttons: (265 - 225 - 16) / 2 = 12. An empty set
    // falls to the last branch, but then nothing is placed.
    int left = count == 1   ? (width - kButtonWidth) / 2
               : count == 2 ? (width - (2 * kButtonWidth + kButtonGap)) / 2
                            : (width - 3 * kButtonWidth - 2 * kButtonGap) / 2;
    for (MsgButton b : set.shown) {
      buttons[b]->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
      buttons[b]->show();
      left += kButtonWidth + kButtonGap;
    }
    for (size_t i = 1; i < set.tabOrder.size(); ++i) setTabOrder(buttons[set.tabOrder[i - 1]], buttons[set.tabOrder[i]]);
    if (!set.tabOrder.empty()) {
      // The first button in tab order becomes the default, so Enter presses it, and it takes the
      // focus.
      buttons[set.tabOrder[0]]->setDefault(true);
      buttons[set.tabOrder[0]]->setFocus();
    }

    // The form is centred only when both coordinates are kCentred; otherwise each is clamped to
    // the 16-bit range.
    if (x == kCentred && y == kCentred)
      centreOnScreen(*this);
    else
      move(screenCoordinate(x), screenCoordinate(y));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Escape alone closes with the set's escape result instead of QDialog's usual rejection.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      done(escapeResult_);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  // Closing by the title bar (or by an error in a handler).
  void reject() override { done(kIdCancel); }

 private:
  int32_t escapeResult_ = kIdCancel;
};

}  // namespace

// Without a display, the same button set is offered on the terminal. focused is the position of
// the first tab-order button within shown: for flags 0x103, shown is Yes, No, Cancel and the tab
// order starts at No, giving 1.
int32_t msgBox(int32_t x, int32_t y, std::string_view text, std::string_view caption, int32_t flags,
               const DialogTexts& texts) {
  if (!displayAvailable()) {
    MsgButtonSet set = msgButtonSet(flags);
    std::vector<TerminalChoice> choices;
    for (MsgButton b : set.shown) choices.push_back({texts[msgButtonInfo(b).text], msgButtonInfo(b).result});
    size_t focused = 0;
    if (!set.tabOrder.empty())
      focused = size_t(std::find(set.shown.begin(), set.shown.end(), set.tabOrder[0]) - set.shown.begin());
    return messageOnTerminal(caption, text, choices, focused, set.escapeResult);
  }
  application();
  MsgBoxForm form(x, y, text, caption, flags, texts);
  // The beep sounds before the modal loop starts.
  QApplication::beep();
  return execModal(form);
}

}  // namespace kx::gui
