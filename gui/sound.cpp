// Sound: wave files and wave resources of the program, played from memory
// through the default audio output.
#include "gui/sound.h"

#include <memory>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QTimer>

#include "gui/application.h"
#include "gui/exports.h"
#include "gui/wave_reader.h"
#include "runtime/exports.h"
#include "vm/resources.h"

namespace kx::gui {
namespace {

// How long past its own length a synchronous sound may take before it is
// given up (a stalled device must not hang the program).
constexpr int kGraceMs = 3000;

QAudioFormat::SampleFormat qtFormat(SampleType type) {
  switch (type) {
    case SampleType::UInt8: return QAudioFormat::UInt8;
    case SampleType::Int16: return QAudioFormat::Int16;
    case SampleType::Int32: return QAudioFormat::Int32;
    case SampleType::Float: return QAudioFormat::Float;
  }
  return QAudioFormat::Unknown;
}

// A sound being played: the samples, the device reading them and a clock.
struct Player {
  QByteArray samples;
  QBuffer buffer;
  std::unique_ptr<QAudioSink> sink;
  QElapsedTimer clock;
  int64_t durationMs = 0;

  ~Player() {
    if (sink) sink->stop();
  }
  bool finished() const {
    QAudio::State state = sink->state();
    if (state == QAudio::StoppedState) return true;
    return state == QAudio::IdleState && clock.elapsed() >= durationMs;
  }
};

std::unique_ptr<Player>& current() {
  static std::unique_ptr<Player> player;
  return player;
}

// Waits for player to end, processing events.
bool waitFor(Player& player) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (player.finished() || player.clock.elapsed() > player.durationMs + kGraceMs) loop.quit();
  });
  poll.start(10);
  loop.exec();
  QAudio::Error error = player.sink->error();
  return error == QAudio::NoError || error == QAudio::UnderrunError;
}

bool PlaySound(runtime::Str name, bool async) { return playSound(name.view(), async); }

}  // namespace

bool stopSound() {
  current().reset();
  return true;
}

bool soundDeviceAvailable() {
  coreApplication();
  return !QMediaDevices::defaultAudioOutput().isNull();
}

bool soundPlaying() { return current() && !current()->finished(); }

bool playWave(std::string_view bytes, bool async) {
  stopSound();
  std::optional<WaveSound> sound = readWave(bytes);
  if (!sound) return false;
  coreApplication();
  QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return false;
  QAudioFormat format;
  format.setSampleRate(sound->sampleRate);
  format.setChannelCount(sound->channels);
  format.setSampleFormat(qtFormat(sound->type));
  if (!device.isFormatSupported(format)) return false;
  if (sound->frames() == 0) return true;

  auto player = std::make_unique<Player>();
  player->samples = QByteArray(sound->samples.data(), qsizetype(sound->samples.size()));
  player->durationMs = sound->durationMs();
  player->buffer.setData(player->samples);
  if (!player->buffer.open(QIODevice::ReadOnly)) return false;
  player->sink = std::make_unique<QAudioSink>(device, format);
  player->clock.start();
  player->sink->start(&player->buffer);
  if (player->sink->error() != QAudio::NoError || player->sink->state() == QAudio::StoppedState) return false;
  if (async) {
    current() = std::move(player);
    return true;
  }
  return waitFor(*player);
}

bool playSound(std::string_view name, bool async) {
  stopSound();
  if (name.empty()) return true;
  ResourceData data;
  if (!loadResource(name, ResourceUse::Sound, data)) return false;
  // A resource of the program always plays to its end before the call returns.
  return playWave(data.bytes, data.kind == 0 && async);
}

void registerSoundExports() { KX_EXPORT(PlaySound); }

}  // namespace kx::gui
