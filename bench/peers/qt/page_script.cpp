/*
 * Builds the injected script by joining two Qt resources as text, with the given name written into
 * the adapter as a quoted JSON string.
 */
#include "page_script.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString resourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) qFatal("missing resource %s", qPrintable(path));
  return QString::fromUtf8(file.readAll());
}

QString jsonString(const QString& text) {
  // A one-element array is the simplest way to get QJsonDocument to quote a string.
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  // Drops the array's brackets: ["qt"] is 6 characters, and mid(1, 4) leaves "qt" with its quotes.
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

QWebEngineScript benchPageScript(const QString& name) {
  QString adapter = resourceText(QStringLiteral(":/peer/bench_adapter.js"));
  adapter.replace(QStringLiteral("@NAME@"), jsonString(name));

  QWebEngineScript script;
  script.setName(QStringLiteral("bench"));
  // Shipped inside Qt WebEngine's own resources.
  script.setSourceCode(resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                       QLatin1Char('\n') + adapter);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // The same world main.cpp gives the web channel; in another one the script would not see the
  // channel's transport.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}
