// The lines of a text box as a string list (classes/cstrings.h): every
// operation reads or edits the editor's document, so the list is always
// what the user sees.  A final empty line (the text ends with a line break)
// is not an item, as an editor's line count does not include it.
#pragma once

#include <QPointer>
#include <QTextEdit>

#include "classes/cstrings.h"

namespace kx::gui {

class EditorLines final : public classes::Strings {
 public:
  explicit EditorLines(QTextEdit& editor) : editor_(&editor) {}

  int32_t count() const override;
  std::string get(int32_t index) const override;
  void put(int32_t index, std::string_view s) override;
  void insert(int32_t index, std::string_view s) override;
  void remove(int32_t index) override;
  void clear() override;

 private:
  QTextEdit& editor() const;
  void check(int32_t index) const;
  QPointer<QTextEdit> editor_;
};

}  // namespace kx::gui
