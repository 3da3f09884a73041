// CTextBox: construction, the Enter and Tab keys, the selection in bytes,
// the length limit, and the published methods.
#include "gui/text_box.h"

#include <utility>

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "classes/class_builder.h"
#include "classes/cstrings.h"
#include "gui/gui_classes.h"
#include "gui/text_box_lines.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// A plain-text editor that leaves Enter and Tab to the window unless the
// script wants them (Ctrl+Enter always breaks the line).
class TextEditor : public QTextEdit {
 public:
  // Read on each key press; setWantTabs also switches the editor's tabChangesFocus.
  bool wantReturns = false;
  bool wantTabs = false;

 protected:
  // Ctrl+Enter inserts a line break even when returns are not wanted. A plain Enter is ignored, so
  // it goes on to the parent widget. An unwanted Tab moves focus forward, and Backtab moves it
  // back.
  void keyPressEvent(QKeyEvent* event) override {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (enter && !wantReturns && (event->modifiers() & Qt::ControlModifier)) {
      textCursor().insertText("\n");
      return;
    }
    if ((enter && !wantReturns) || (tab && !wantTabs)) {
      if (tab) focusNextPrevChild(event->key() == Qt::Key_Tab);
      else event->ignore();
      return;
    }
    QTextEdit::keyPressEvent(event);
  }
};

// The static_cast holds because the constructor always makes the widget as a TextEditor.
TextEditor& textEditor(const CTextBox& box) { return static_cast<TextEditor&>(box.editor()); }

// The text exactly as the document holds it (no space for a no-break
// space), with LF between lines.
QString rawText(const QTextDocument& doc) {
  // toRawText keeps no-break spaces and uses U+2029 between blocks; replacing that separator gives
  // the LF the script sees.
  QString text = doc.toRawText();
  text.replace(QChar::ParagraphSeparator, '\n');
  return text;
}

// The UTF-8 size of one UTF-16 unit: 1, 2 or 3 bytes. positionAt counts surrogate pairs as 4
// itself.
int32_t utf8Bytes(QChar c) { return c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3; }

// Bytes of text before character position pos.
int32_t bytesBefore(const QString& text, int pos) {
  // pos is clamped to the text length, so an offset past the end gives the byte size of the whole
  // text; in "aé", pos 2 gives 3.
  return int32_t(QStringView(text).left(std::min<qsizetype>(pos, text.size())).toUtf8().size());
}

// The character position at byte offset bytes, or the character boundary
// before it when it falls inside a character.
int positionAt(const QString& text, int32_t bytes) {
  // For "aé€" and bytes 4: "a" brings used to 1, "é" brings it to 3, and "€" would make 6, so the
  // result is 2.
  int pos = 0;
  int32_t used = 0;
  while (pos < text.size()) {
    // A surrogate pair is one 4-byte character and is never split.
    bool pair = text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate();
    int32_t size = pair ? 4 : utf8Bytes(text[pos]);
    if (used + size > bytes) break;
    used += size;
    pos += pair ? 2 : 1;
  }
  return pos;
}

}  // namespace

// --- CTextBox --------------------------------------------------------------------------

CTextBox::CTextBox(std::string_view text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly)
    : CView(newWidget<TextEditor>()) {
  QTextEdit& e = editor();
  e.setAcceptRichText(false);
  e.setReadOnly(readOnly);
  // Tab moves focus from the start, which matches wantTabs being false.
  e.setTabChangesFocus(true);
  e.setLineWrapMode(QTextEdit::WidgetWidth);
  lines_ = std::make_unique<EditorLines>(e);
  // A negative width or height gives the default size of 185 x 89.
  construct(nullptr, left, top, width < 0 ? 185 : width, height < 0 ? 89 : height, text);
  watch(e.viewport());
  // The handlers capture the handle rather than the box and look it up on every signal, so they do
  // nothing for a box that is no longer found.
  uint32_t self = handle();
  QObject::connect(e.document(), &QTextDocument::contentsChange, &e, guarded([self](int position, int, int added) {
    if (auto* box = dynamic_cast<CTextBox*>(classes::findObject(self))) box->limitLength(position, added);
  }));
  QObject::connect(&e, &QTextEdit::textChanged, &e, guarded([self] {
    auto* box = dynamic_cast<CTextBox*>(classes::findObject(self));
    // unchanged is read and cleared in one step, so the textChanged after an insertion that was
    // taken back entirely fires nothing, and the next one fires as usual.
    if (!box || box->trimming || std::exchange(box->unchanged, false)) return;
    if (box->onChange)
      runHandler([&] { classes::fireEvent(box->onChange, static_cast<classes::CObject*>(box)); });
  }));
  // The lines object is made together with the box; its handle is kept so the destructor can free
  // it and lines() can find it again.
  linesObject_ = (new classes::CStrings(*lines_))->handle();
}

CTextBox::~CTextBox() { classes::freeObject(linesObject_); }

QTextEdit& CTextBox::editor() const { return static_cast<QTextEdit&>(widget()); }
std::string CTextBox::text() const { return scriptText(rawText(*editor().document())); }
void CTextBox::setText(std::string_view text) {
  QTextEdit& e = editor();
  // scriptEdit_ stops limitLength from trimming text the script sets. The alignment is applied
  // again afterwards so the new blocks carry it.
  scriptEdit_ = true;
  e.setPlainText(qtText(text));
  scriptEdit_ = false;
  setAlignment(alignment);
}

classes::CObject* CTextBox::lines() {
  editor();
  // The same object is returned while its handle is still found; otherwise a new CStrings is made
  // over the same EditorLines.
  if (classes::CObject* list = classes::findObject(linesObject_)) return list;
  classes::CObject* list = new classes::CStrings(*lines_);
  linesObject_ = list->handle();
  return list;
}

int32_t CTextBox::selStart() const {
  QTextCursor c = editor().textCursor();
  // Qt positions count UTF-16 units; they are turned into UTF-8 bytes, so a caret after "é" is at
  // byte 2.
  return bytesBefore(rawText(*editor().document()), c.selectionStart());
}

int32_t CTextBox::selLength() const {
  QTextCursor c = editor().textCursor();
  QString text = rawText(*editor().document());
  return bytesBefore(text, c.selectionEnd()) - bytesBefore(text, c.selectionStart());
}

void CTextBox::select(int32_t start, int32_t length) {
  QTextEdit& e = editor();
  QString text = rawText(*e.document());
  // Negative values count as 0, offsets past the end stop at the end, and an offset inside a
  // multi-byte character moves back to that character's start; for text "é", select(1, 0) puts the
  // caret at 0.
  int from = positionAt(text, std::max(start, 0));
  int to = positionAt(text, std::max(start, 0) + std::max(length, 0));
  QTextCursor c = e.textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  e.setTextCursor(c);
}

std::string CTextBox::selText() const {
  // selectedText marks line breaks with U+2029, so they are turned into LF as in text().
  QString text = editor().textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, '\n');
  return scriptText(text);
}

void CTextBox::setSelText(std::string_view text) {
  QTextEdit& e = editor();
  scriptEdit_ = true;
  // insertText replaces the selection; scriptEdit_ keeps MaxLength from trimming the result.
  e.textCursor().insertText(qtText(text));
  scriptEdit_ = false;
}

int32_t CTextBox::caretColumn() const {
  QTextCursor c = editor().textCursor();
  QString line = c.block().text();
  return bytesBefore(line, c.positionInBlock());
}

// Counts blocks, that is lines separated by LF, not wrapped screen lines.
int32_t CTextBox::caretLine() const { return editor().textCursor().blockNumber(); }

void CTextBox::setAlignment(int32_t value) {
  alignment = value;
  QTextEdit& e = editor();
  // Any value other than 1 or 2 aligns left, while alignment keeps the value as given.
  Qt::Alignment a = value == 1 ? Qt::AlignRight : value == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  // The alignment is set both as the document's default option and on the format of every existing
  // block.
  QTextOption option = e.document()->defaultTextOption();
  option.setAlignment(a);
  e.document()->setDefaultTextOption(option);
  QTextCursor all(e.document());
  all.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(a);
  all.mergeBlockFormat(format);
}

void CTextBox::setScrollBars(int32_t bars) {
  // Only the low two bits are kept: bit 1 is horizontal and bit 2 vertical, so 3 shows both and 4
  // shows none.
  scrollBars = bars & 3;
  QTextEdit& e = editor();
  e.setHorizontalScrollBarPolicy(bars & 1 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  e.setVerticalScrollBarPolicy(bars & 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

bool CTextBox::borderVisible() const { return editor().frameShape() != QFrame::NoFrame; }
void CTextBox::setBorderVisible(bool visible) { editor().setFrameShape(visible ? QFrame::StyledPanel : QFrame::NoFrame); }
bool CTextBox::wantReturns() const { return textEditor(*this).wantReturns; }
void CTextBox::setWantReturns(bool value) { textEditor(*this).wantReturns = value; }
bool CTextBox::wantTabs() const { return textEditor(*this).wantTabs; }
void CTextBox::setWantTabs(bool value) {
  textEditor(*this).wantTabs = value;
  editor().setTabChangesFocus(!value);
}

// What the user typed or pasted beyond MaxLength bytes is taken out again,
// from the end of the insertion.
void CTextBox::limitLength(int position, int added) {
  // Nothing is done without a limit, for the script's own edits, or for pure deletions.
  if (maxLength <= 0 || scriptEdit_ || added <= 0) return;
  QTextEdit& e = editor();
  QString text = rawText(*e.document());
  // The excess is counted over the whole text, not only over the insertion.
  int32_t excess = int32_t(text.toUtf8().size()) - maxLength;
  if (excess <= 0) return;
  int end = std::min<int>(position + added, int(text.size()));
  int start = end;
  int32_t removed = 0;
  while (start > position && removed < excess) removed += utf8Bytes(text[--start]);
  // trimming makes the textChanged caused by this removal fire nothing.
  scriptEdit_ = trimming = true;
  QTextCursor c(e.document());
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  scriptEdit_ = trimming = false;
  // unchanged is true only when the whole insertion was removed.
  unchanged = start == position;
}

namespace {

CTextBox* CreateTextBox(Str text, int32_t left, int32_t top, int32_t width, int32_t height, bool readOnly,
                        classes::NoObject) {
  return new CTextBox(text.view(), left, top, width, height, readOnly);
}
classes::CObject* Lines(CTextBox& self) { return self.lines(); }
void CopyToClipboard(CTextBox& self) { self.editor().copy(); }
void CutToClipboard(CTextBox& self) { self.editor().cut(); }
void PasteFromClipboard(CTextBox& self) { self.editor().paste(); }
void Undo(CTextBox& self) { self.editor().undo(); }
void Clear(CTextBox& self) { self.editor().clear(); }
void SelectAll(CTextBox& self) { self.editor().selectAll(); }
bool GetReadOnly(CTextBox& self) { return self.editor().isReadOnly(); }
void SetReadOnly(bool v, CTextBox& self) { self.editor().setReadOnly(v); }
int32_t GetAlignment(CTextBox& self) { return self.alignment; }
void SetAlignment(int32_t v, CTextBox& self) { self.setAlignment(v); }
int32_t GetScrollBars(CTextBox& self) { return self.scrollBars; }
void SetScrollBars(int32_t v, CTextBox& self) { self.setScrollBars(v); }
bool GetWantReturns(CTextBox& self) { return self.wantReturns(); }
void SetWantReturns(bool v, CTextBox& self) { self.setWantReturns(v); }
bool GetWantTabs(CTextBox& self) { return self.wantTabs(); }
void SetWantTabs(bool v, CTextBox& self) { self.setWantTabs(v); }
bool GetWordWrap(CTextBox& self) { return self.editor().lineWrapMode() != QTextEdit::NoWrap; }
void SetWordWrap(bool v, CTextBox& self) { self.editor().setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }
int32_t GetMaxLength(CTextBox& self) { return self.maxLength; }
// A negative value becomes 0, which means no limit.
void SetMaxLength(int32_t v, CTextBox& self) { self.maxLength = std::max(v, 0); }
bool GetBorderVisible(CTextBox& self) { return self.borderVisible(); }
void SetBorderVisible(bool v, CTextBox& self) { self.setBorderVisible(v); }
int32_t GetSelStart(CTextBox& self) { return self.selStart(); }
// Collapses the selection to a caret at byte v.
void SetSelStart(int32_t v, CTextBox& self) { self.select(v, 0); }
int32_t GetSelLength(CTextBox& self) { return self.selLength(); }
// Keeps the current start and sets only the length.
void SetSelLength(int32_t v, CTextBox& self) { self.select(self.selStart(), v); }
String GetSelText(CTextBox& self) { return String(self.selText()); }
void SetSelText(Str text, CTextBox& self) { self.setSelText(text.view()); }
int32_t CaretPosX(CTextBox& self) { return self.caretColumn(); }
int32_t CaretPosY(CTextBox& self) { return self.caretLine(); }
int32_t GetOnChange(CTextBox& self) { return self.onChange; }
void SetOnChange(int32_t v, CTextBox& self) { self.onChange = v; }

}  // namespace

void registerTextBoxClass() {
  auto c = classes::publishClass<CTextBox>();
  // The constructor is published under "__Create".
  c.method<&CreateTextBox>("__Create");
  c.method<&Lines>("Lines");
  c.method<&CopyToClipboard>("CopyToClipboard");
  c.method<&CutToClipboard>("CutToClipboard");
  c.method<&PasteFromClipboard>("PasteFromClipboard");
  c.method<&Undo>("Undo");
  c.method<&Clear>("Clear");
  c.method<&SelectAll>("SelectAll");
  c.method<&GetReadOnly>("GetReadOnly");
  c.method<&SetReadOnly>("SetReadOnly");
  c.method<&GetAlignment>("GetAlignment");
  c.method<&SetAlignment>("SetAlignment");
  c.method<&GetScrollBars>("GetScrollBars");
  c.method<&SetScrollBars>("SetScrollBars");
  c.method<&GetWantReturns>("GetWantReturns");
  c.method<&SetWantReturns>("SetWantReturns");
  c.method<&GetWantTabs>("GetWantTabs");
  c.method<&SetWantTabs>("SetWantTabs");
  c.method<&GetWordWrap>("GetWordWrap");
  c.method<&SetWordWrap>("SetWordWrap");
  c.method<&GetMaxLength>("GetMaxLength");
  c.method<&SetMaxLength>("SetMaxLength");
  c.method<&GetBorderVisible>("GetBorderVisible");
  c.method<&SetBorderVisible>("SetBorderVisible");
  c.method<&GetSelStart>("GetSelStart");
  c.method<&SetSelStart>("SetSelStart");
  c.method<&GetSelLength>("GetSelLength");
  c.method<&SetSelLength>("SetSelLength");
  c.method<&GetSelText>("GetSelText");
  c.method<&SetSelText>("SetSelText");
  c.method<&CaretPosX>("CaretPosX");
  c.method<&CaretPosY>("CaretPosY");
  c.method<&GetOnChange>("GetOnChange");
  c.method<&SetOnChange>("SetOnChange");
}

}  // namespace kx::gui
