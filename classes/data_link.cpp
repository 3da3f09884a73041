// The observer list of a data link, and the login prompt hook.
#include "classes/data_link.h"

#include <algorithm>

namespace kx::classes {
namespace {
// Null until setLoginPrompter installs one; loginPrompter hands back whatever was installed.
LoginPrompter g_loginPrompter = nullptr;
}

DataLink::~DataLink() { detachObservers(); }

void DataLink::addObserver(DataLinkObserver* observer) {
  // An observer added twice is kept once, so it hears each notification once.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void DataLink::removeObserver(DataLinkObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void DataLink::notifyReset() {
  // The copy is taken first, so an observer added during the loop is not told this time.
  for (DataLinkObserver* o : std::vector(observers_)) o->linkReset();
}

void DataLink::notifyCurrentChanged(int32_t row) {
  for (DataLinkObserver* o : std::vector(observers_)) o->linkCurrentChanged(row);
}

void DataLink::notifyFieldsChanged() {
  for (DataLinkObserver* o : std::vector(observers_)) o->linkFieldsChanged();
}

void DataLink::detachObservers() {
  std::vector<DataLinkObserver*> gone;
  // Emptying the list before the calls means an observer that removes itself from linkGone finds
  // nothing to remove.
  gone.swap(observers_);
  for (DataLinkObserver* o : gone) o->linkGone();
}

DataLink* dataLinkOf(CObject* object) { return dynamic_cast<DataLink*>(object); }

void setLoginPrompter(LoginPrompter prompter) { g_loginPrompter = prompter; }
LoginPrompter loginPrompter() { return g_loginPrompter; }

}  // namespace kx::classes
