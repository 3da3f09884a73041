// CDateTimePicker: a date (or time) editor with a drop-down calendar or
// spin buttons, and an optional check box beside the value.
//
// The view's widget holds the check box and the editor side by side; the
// editor takes the focus for it.  OnChange follows the user (editing the
// value, the calendar, the check box), not the script.  MinDate and MaxDate
// of 0 mean no limit; the range they set holds whole days.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>

#include "classes/class_builder.h"
#include "gui/date_format.h"
#include "gui/gui_classes.h"
#include "gui/view.h"
#include "runtime/datetimefuncs.h"
#include "runtime/regional.h"
#include "vm/strings.h"

namespace kx::gui {
namespace {

using runtime::Str;

// The value's day with its time of day dropped, rebuilt from its stamp through compose.
double dateOf(double v) { return rt::date::compose(rt::date::stampOf(v).days, 0); }
// The time of day as a fraction of a day, from the stamp's milliseconds; noon, half of
// kMSecsPerDay, gives 0.5.
double timeOf(double v) { return rt::date::stampOf(v).msOfDay / double(rt::date::kMSecsPerDay); }

// The script properties are public fields; each setter below stores one and then reapplies the
// format, the range or the check state it affects.
class CDateTimePicker : public CView {
  KX_SCRIPT_CLASS(CDateTimePicker, CView)

 public:
  CDateTimePicker(int32_t left, int32_t top, int32_t width, int32_t height) : CView(newWidget<QWidget>()) {
    QWidget& box = widget();
    auto* layout = new QHBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The check box starts checked and hidden, so applyChecked leaves the editor enabled until the
    // script shows and unchecks it.
    check_ = new QCheckBox(&box);
    check_->setChecked(true);
    check_->hide();
    edit_ = new QDateTimeEdit(&box);
    // UTC, as date_format keeps wall-clock values, so no daylight-saving gap can shift what the
    // editor holds.
    edit_->setTimeSpec(Qt::UTC);
    // qtDateTime clamps both ends, so this opens the whole 1 January 100 .. 31 December 9999
    // range, the same one applyRange uses when MinDate or MaxDate is 0.
    edit_->setDateTimeRange(qtDateTime(-1e12), qtDateTime(1e12));
    layout->addWidget(check_);
    layout->addWidget(edit_, 1);
    box.setFocusPolicy(Qt::StrongFocus);
    box.setFocusProxy(edit_);
    {
      // The first value counts as a script change, so no OnChange fires while the control is
      // built.
      ScriptChange change(*this);
      // The local clock's date and time written as UTC fields, so the editor shows the wall-clock
      // time.
      edit_->setDateTime(QDateTime(QDate::currentDate(), QTime::currentTime(), Qt::UTC));
    }
    applyFormat();
    // The handlers capture the handle, not this, and look the object up on each signal; once the
    // script object is gone the lookup fails and nothing runs.
    uint32_t self = handle();
    auto changed = [self] {
      auto* picker = dynamic_cast<CDateTimePicker*>(classes::findObject(self));
      // Only user changes reach OnChange: scriptChanges_ is non-zero while any ScriptChange guard
      // is alive.
      if (picker && picker->scriptChanges_ == 0 && picker->onChange)
        runHandler([&] { classes::fireEvent(picker->onChange, static_cast<classes::CObject*>(picker)); });
    };
    QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, edit_, guarded([changed](const QDateTime&) { changed(); }));
    // A toggle first enables or disables the editor, then reports the change the way an edit does.
    QObject::connect(check_, &QCheckBox::toggled, check_, guarded([self, changed](bool) {
      if (auto* picker = dynamic_cast<CDateTimePicker*>(classes::findObject(self))) picker->applyChecked();
      changed();
    }));
    // A negative width falls back to 186 pixels.
    construct(nullptr, left, top, width < 0 ? 186 : width, height, "");
    watch(edit_);
    watch(check_);
    // The editor's inner line edit is watched only when the editor has one.
    if (auto* line = edit_->findChild<QLineEdit*>()) watch(line);
  }

  QDateTimeEdit& edit() const {
    widget();  // raises once the control is gone
    return *edit_;
  }
  QCheckBox& check() const {
    widget();
    return *check_;
  }
  int32_t defaultColor() const override { return clWindow; }

  // The value as it is shown.
  std::string text() const override { return scriptText(edit().text()); }
  void setText(std::string_view) override {}

  // Read back through scriptDateTime, the reverse of qtDateTime.
  double value() const { return scriptDateTime(edit().dateTime()); }
  void setValue(double v) {
    ScriptChange change(*this);
    // qtDateTime clamps v to its range first, and the editor then keeps the value within the range
    // applyRange set.
    edit().setDateTime(qtDateTime(v));
  }

  // The script's picture, else the regional one of the kind shown.
  void applyFormat() {
    const rt::Regional& r = rt::regional();
    std::string picture = format;
    // A time picker always uses the long time format, even with LongDate set; otherwise LongDate
    // picks the long date format over the short one.
    if (picture.empty()) picture = timePicker ? r.LongTimeFormat : longDate ? r.LongDateFormat : r.ShortDateFormat;
    ScriptChange change(*this);
    QDateTime value = edit().dateTime();  // a format without the time would drop it
    edit().setDisplayFormat(qtDateFormat(picture));
    // The calendar drops down only in date mode without UpDownMode; otherwise the editor has spin
    // buttons.
    edit().setCalendarPopup(!upDown && !timePicker);
    edit().setDateTime(value);
  }

  // A visible, unchecked check box disables the editor; a hidden one never does.
  void applyChecked() { edit().setEnabled(check().isHidden() || check().isChecked()); }

  void applyRange() {
    ScriptChange change(*this);
    // Whole days: MaxDate's day is in the range up to its last millisecond.
    QDateTime low = qtDateTime(minDate != 0 ? dateOf(minDate) : -1e12);
    // The fraction of the last millisecond of a day, so MaxDate's day reaches 23:59:59.999.
    double lastMs = double(rt::date::kMSecsPerDay - 1) / double(rt::date::kMSecsPerDay);
    QDateTime high = qtDateTime(maxDate != 0 ? rt::date::compose(rt::date::stampOf(maxDate).days, lastMs) : 1e12);
    // std::max keeps the range valid when MaxDate's day is before MinDate's: MinDate 10 March with
    // MaxDate 5 March leaves only 10 March 00:00.
    edit().setDateTimeRange(low, std::max(low, high));
  }

  // A counting guard, so guards nest; every change the code makes to the editor or the check box
  // holds one so that OnChange stays silent.
  struct ScriptChange {
    CDateTimePicker& picker;
    explicit ScriptChange(CDateTimePicker& p) : picker(p) { ++picker.scriptChanges_; }
    ~ScriptChange() { --picker.scriptChanges_; }
  };

  std::string format;
  bool longDate = false;
  bool upDown = false;
  bool timePicker = false;
  double minDate = 0, maxDate = 0;
  int32_t onChange = 0;

 private:
  QDateTimeEdit* edit_ = nullptr;  // children of the widget, alive as long as it is
  QCheckBox* check_ = nullptr;
  int scriptChanges_ = 0;
};

CDateTimePicker* CreateDateTimePicker(int32_t left, int32_t top, int32_t width, int32_t height, classes::NoObject) {
  return new CDateTimePicker(left, top, width, height);
}
double GetDateTime(CDateTimePicker& self) { return self.value(); }
void SetDateTime(double v, CDateTimePicker& self) { self.setValue(v); }
double GetDate(CDateTimePicker& self) { return dateOf(self.value()); }
// Takes v's day and keeps the current time of day; v's own time is ignored.
void SetDate(double v, CDateTimePicker& self) {
  self.setValue(rt::date::compose(rt::date::stampOf(v).days, timeOf(self.value())));
}
double GetTime(CDateTimePicker& self) { return timeOf(self.value()); }
// Takes v's time of day and keeps the current day; v's own day is ignored.
void SetTime(double v, CDateTimePicker& self) {
  self.setValue(rt::date::compose(rt::date::stampOf(self.value()).days, timeOf(v)));
}
double GetMinDate(CDateTimePicker& self) { return self.minDate; }
void SetMinDate(double v, CDateTimePicker& self) {
  // Stored as given, so GetMinDate returns any time part too; only applyRange cuts it to whole
  // days.
  self.minDate = v;
  self.applyRange();
}
double GetMaxDate(CDateTimePicker& self) { return self.maxDate; }
void SetMaxDate(double v, CDateTimePicker& self) {
  self.maxDate = v;
  self.applyRange();
}
String GetFormat(CDateTimePicker& self) { return String(self.format); }
void SetFormat(Str v, CDateTimePicker& self) {
  // An empty format falls back to the regional picture in applyFormat.
  self.format = std::string(v.view());
  self.applyFormat();
}
bool GetLongDate(CDateTimePicker& self) { return self.longDate; }
void SetLongDate(bool v, CDateTimePicker& self) {
  self.longDate = v;
  self.applyFormat();
}
bool GetUpDownMode(CDateTimePicker& self) { return self.upDown; }
void SetUpDownMode(bool v, CDateTimePicker& self) {
  self.upDown = v;
  self.applyFormat();
}
bool GetTimePicker(CDateTimePicker& self) { return self.timePicker; }
void SetTimePicker(bool v, CDateTimePicker& self) {
  self.timePicker = v;
  self.applyFormat();
}
bool GetChecked(CDateTimePicker& self) { return self.check().isChecked(); }
void SetChecked(bool v, CDateTimePicker& self) {
  // The guard silences the toggled handler's OnChange; the editor's enabled state is set here in
  // either case.
  CDateTimePicker::ScriptChange change(self);
  self.check().setChecked(v);
  self.applyChecked();
}
bool GetShowCheckbox(CDateTimePicker& self) { return !self.check().isHidden(); }
void SetShowCheckbox(bool v, CDateTimePicker& self) {
  // Showing or hiding the check box emits no toggle, so the enabled state is reapplied here and
  // OnChange does not fire.
  self.check().setVisible(v);
  self.applyChecked();
}
bool DroppedDown(CDateTimePicker& self) {
  QDateTimeEdit& e = self.edit();
  // True only in calendar mode while the popup calendar is on screen; up-down and time pickers
  // always give false.
  return e.calendarPopup() && e.calendarWidget() && e.calendarWidget()->isVisible();
}
int32_t GetOnChange(CDateTimePicker& self) { return self.onChange; }
void SetOnChange(int32_t v, CDateTimePicker& self) { self.onChange = v; }

}  // namespace

void registerDateTimePickerClass() {
  auto c = classes::publishClass<CDateTimePicker>();
  // __Create is the constructor the script calls; the other methods are bound under their script
  // names.
  c.method<&CreateDateTimePicker>("__Create");
  c.method<&GetDateTime>("GetDateTime");
  c.method<&SetDateTime>("SetDateTime");
  c.method<&GetDate>("GetDate");
  c.method<&SetDate>("SetDate");
  c.method<&GetTime>("GetTime");
  c.method<&SetTime>("SetTime");
  c.method<&GetMinDate>("GetMinDate");
  c.method<&SetMinDate>("SetMinDate");
  c.method<&GetMaxDate>("GetMaxDate");
  c.method<&SetMaxDate>("SetMaxDate");
  c.method<&GetFormat>("GetFormat");
  c.method<&SetFormat>("SetFormat");
  c.method<&GetLongDate>("GetLongDate");
  c.method<&SetLongDate>("SetLongDate");
  c.method<&GetUpDownMode>("GetUpDownMode");
  c.method<&SetUpDownMode>("SetUpDownMode");
  c.method<&GetTimePicker>("GetTimePicker");
  c.method<&SetTimePicker>("SetTimePicker");
  c.method<&GetChecked>("GetChecked");
  c.method<&SetChecked>("SetChecked");
  c.method<&GetShowCheckbox>("GetShowCheckbox");
  c.method<&SetShowCheckbox>("SetShowCheckbox");
  c.method<&DroppedDown>("DroppedDown");
  c.method<&GetOnChange>("GetOnChange");
  c.method<&SetOnChange>("SetOnChange");
}

}  // namespace kx::gui
