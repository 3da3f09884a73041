// CTimer: a script procedure called periodically from the main thread's
// message loop.  It runs on Qt's timer, so it needs the application object
// (a core one when there is no display) and ticks only while a loop runs.
#include <memory>

#include <QCoreApplication>
#include <QTimer>

#include "classes/class_builder.h"
#include "gui/application.h"
#include "gui/event_errors.h"
#include "gui/gui_classes.h"
#include "gui/view.h"

namespace kx::gui {
namespace {

class CTimer : public CComponent {
  KX_SCRIPT_CLASS(CTimer, CComponent)

 public:
  // Created active, ticking every second once OnTick is set.
  CTimer() : timer_(new QTimer(&coreApplication())) {
    timer_->setInterval(1000);
    uint32_t self = handle();
    QObject::connect(timer_, &QTimer::timeout, timer_, guarded([self] {
      auto* timer = dynamic_cast<CTimer*>(classes::findObject(self));
      if (timer && timer->onTick)
        runHandler([&] { classes::fireEvent(timer->onTick, static_cast<classes::CObject*>(timer)); });
    }));
    timer_->start();
  }

  QTimer& timer() const { return *timer_; }
  int32_t onTick = 0;

 protected:
  // A timer freed by its own tick goes once Qt is back in its loop.
  ~CTimer() override {
    timer_->stop();
    if (handlerRunning()) timer_->deleteLater();
    else delete timer_;
  }

 private:
  QTimer* timer_;
};

CTimer* Create(classes::NoObject) { return new CTimer; }
void Start(CTimer& self) { self.timer().start(); }
void Stop(CTimer& self) { self.timer().stop(); }
bool GetActive(CTimer& self) { return self.timer().isActive(); }
void SetActive(bool v, CTimer& self) { v ? self.timer().start() : self.timer().stop(); }
int32_t GetInterval(CTimer& self) { return self.timer().interval(); }
void SetInterval(int32_t v, CTimer& self) { self.timer().setInterval(std::max(v, 0)); }
int32_t GetOnTick(CTimer& self) { return self.onTick; }
void SetOnTick(int32_t v, CTimer& self) { self.onTick = v; }

}  // namespace

void registerTimerClass() {
  auto c = classes::publishClass<CTimer>();
  c.method<&Create>("__Create");
  c.method<&Start>("Start");
  c.method<&Stop>("Stop");
  c.method<&GetActive>("GetActive");
  c.method<&SetActive>("SetActive");
  c.method<&GetInterval>("GetInterval");
  c.method<&SetInterval>("SetInterval");
  c.method<&GetOnTick>("GetOnTick");
  c.method<&SetOnTick>("SetOnTick");
}

}  // namespace kx::gui
