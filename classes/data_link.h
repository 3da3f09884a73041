// DataLink: what a data-aware view needs of a data set, and how it hears
// of changes.
//
// The database library (sql/) implements it in CDataSet; the graphical
// library shows it in CDataGrid.  Neither sees the other: both meet here,
// with no Qt types, so the grid stays free of the database drivers and the
// data sets free of widgets.  Records are numbered from 0 here (the
// script's RecNo is the row + 1); fields are positions from 0.
//
// Observers are told of every change they must show.  A data set being
// freed tells its observers first (linkGone), so a grid never keeps a
// dangling pointer; a grid being freed removes itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classes/object_model.h"

namespace kx::classes {

class DataLink;

class DataLinkObserver {
 public:
  // Opened, closed, refreshed, or rows added, changed or removed: every
  // row may have changed, and so may the fields.
  virtual void linkReset() = 0;
  // The current record moved (row is -1 when there is none).
  virtual void linkCurrentChanged(int32_t row) = 0;
  // A field's display properties (label, width, alignment, visibility).
  virtual void linkFieldsChanged() = 0;
  // The data set is being freed; the observer must forget it.
  virtual void linkGone() = 0;

 protected:
  ~DataLinkObserver() = default;
};

// Field alignment for display: 0 left, 1 right, 2 centre.
enum FieldAlignment : int32_t { faLeft = 0, faRight = 1, faCenter = 2 };

class DataLink {
 public:
  // The data set as a script object (the Sender of its events).
  virtual CObject& linkObject() = 0;

  virtual bool linkActive() const = 0;
  // Buffered records; 0 when closed.
  virtual int32_t linkRowCount() const = 0;
  virtual int32_t linkFieldCount() const = 0;
  virtual std::string linkFieldName(int32_t field) const = 0;
  virtual std::string linkDisplayLabel(int32_t field) const = 0;
  // Width in characters.
  virtual int32_t linkDisplayWidth(int32_t field) const = 0;
  virtual FieldAlignment linkAlignment(int32_t field) const = 0;
  virtual bool linkVisible(int32_t field) const = 0;
  // The text of a field of a row.  With useEvent, the script's
  // OnGetFieldText handler (if any) decides it; display is its DisplayText
  // argument.  The caller decides whether script code may run now.
  virtual std::string linkText(int32_t row, int32_t field, bool display, bool useEvent) = 0;
  // The current record (-1 when none) and moving to another (fires the
  // data set's OnScroll when it changes).
  virtual int32_t linkCurrentRow() const = 0;
  virtual void linkMoveTo(int32_t row) = 0;
  // DisableControls in effect: views keep what they show until enabled.
  virtual bool linkControlsDisabled() const = 0;

  void addObserver(DataLinkObserver* observer);
  void removeObserver(DataLinkObserver* observer);

 protected:
  DataLink() = default;
  ~DataLink();
  DataLink(const DataLink&) = delete;
  DataLink& operator=(const DataLink&) = delete;

  // Tells the observers (a copy of the list, so one may remove itself).
  void notifyReset();
  void notifyCurrentChanged(int32_t row);
  void notifyFieldsChanged();
  // Before the data set goes: every observer hears linkGone, once.
  void detachObservers();

 private:
  std::vector<DataLinkObserver*> observers_;
};

// The DataLink of a script object, or nullptr when it is not a data set.
DataLink* dataLinkOf(CObject* object);

// Asking the user for a user name and a password before a connection is
// made (LoginPrompt).  The graphical library installs a dialog; without it,
// or without a display, the prompt reads from the terminal.  Returns false
// when the user cancelled.
using LoginPrompter = bool (*)(const std::string& title, std::string& userName, std::string& password);
void setLoginPrompter(LoginPrompter prompter);
LoginPrompter loginPrompter();

}  // namespace kx::classes
