// The lines of a text box, read and edited in its document.
#include "gui/text_box_lines.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/qt_text.h"
#include "vm/errors.h"

namespace kx::gui {

QTextEdit& EditorLines::editor() const {
  if (!editor_) throw EKXError("The control of this CTextBox no longer exists");
  return *editor_;
}

void EditorLines::check(int32_t index) const {
  if (index < 0 || index >= count()) indexError(index);
}

int32_t EditorLines::count() const {
  QTextDocument& doc = *editor().document();
  int32_t blocks = doc.blockCount();
  return doc.lastBlock().length() <= 1 ? blocks - 1 : blocks;  // an empty last line is no item
}

std::string EditorLines::get(int32_t index) const {
  check(index);
  return scriptText(editor().document()->findBlockByNumber(index).text());
}

void EditorLines::put(int32_t index, std::string_view s) {
  check(index);
  QTextCursor c(editor().document()->findBlockByNumber(index));
  c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  c.insertText(qtText(s));
}

void EditorLines::insert(int32_t index, std::string_view s) {
  int32_t n = count();
  if (index < 0 || index > n) indexError(index);
  QTextDocument& doc = *editor().document();
  if (index < n) {
    QTextCursor c(doc.findBlockByNumber(index));
    c.insertText(qtText(s) + '\n');
    return;
  }
  // After the last line: on the empty line that ends the text, or on a new one.
  QTextCursor c(&doc);
  c.movePosition(QTextCursor::End);
  bool onEmptyLine = doc.lastBlock().length() <= 1;
  c.insertText(onEmptyLine ? qtText(s) + '\n' : '\n' + qtText(s));
}

void EditorLines::remove(int32_t index) {
  check(index);
  QTextDocument& doc = *editor().document();
  QTextBlock block = doc.findBlockByNumber(index);
  QTextCursor c(block);
  if (block.next().isValid()) {
    c.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  } else {
    // The last line takes the line break before it along.
    if (block.previous().isValid()) c.setPosition(block.position() - 1);
    c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  }
  c.removeSelectedText();
}

void EditorLines::clear() { editor().clear(); }

}  // namespace kx::gui
