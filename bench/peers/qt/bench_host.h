#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

// The object the page reaches as channel.objects.bench: the host side of window.__bench.
class BenchHost : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The plain echo: the JSON value comes back unchanged. QVariant, as QWebChannel 6.4
  // delivers QJsonValue arguments as empty arrays.
  Q_INVOKABLE QVariant echo(const QVariant& value) const;
  // A string of n 'x', returned through QWebChannel's result path.
  Q_INVOKABLE QString big(int n) const;
  // Emits event(payload) once; the reply reaches the page after the signal's message.
  Q_INVOKABLE void emitEvent(const QVariant& payload);

 signals:
  void event(const QVariant& payload);
};
