// qt-peer URL: one 1024x768 Qt WebEngine window on URL whose page gets window.__bench, backed
// by a QObject on a QWebChannel. Used by the benchmarks as a peer of the shell.
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <unistd.h>

#include <QApplication>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "bench_host.h"
#include "page_script.h"
#include "raw_scheme.h"

namespace {

void setDefault(const char* name, const char* value) {
  if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
}

// What the runs under Xvfb need, unless the caller chose otherwise.
void setEnvironmentDefaults() {
  setDefault("QT_QPA_PLATFORM", "xcb");
  // Xvfb has no GPU: Chromium's software compositor, as the WebKitGTK programs run without
  // accelerated compositing.
  setDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  // Chromium's sandbox refuses to start as root.
  if (geteuid() == 0) setDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace

int main(int argc, char** argv) {
  setEnvironmentDefaults();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  RawSchemeHandler::registerScheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qt-peer"));
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    qCritical("usage: qt-peer URL");
    return 2;
  }

  // A disk profile under the XDG folders the caller sets, so every run starts fresh.
  QWebEngineProfile profile(QStringLiteral("bench"));
  RawSchemeHandler raw;
  profile.installUrlSchemeHandler(RawSchemeHandler::scheme, &raw);
  BenchHost host;
  QWebChannel channel;
  channel.registerObject(QStringLiteral("bench"), &host);

  QWebEngineView view;
  auto* page = new QWebEnginePage(&profile, &view);
  page->scripts().insert(benchPageScript(
      QStringLiteral("Qt WebEngine %1 (Chromium %2) + QWebChannel")
          .arg(QLatin1String(qWebEngineVersion()), QLatin1String(qWebEngineChromiumVersion()))));
  page->setWebChannel(&channel, QWebEngineScript::MainWorld);
  view.setPage(page);
  view.setWindowTitle(QStringLiteral("qt peer"));
  view.resize(1024, 768);
  view.load(QUrl::fromUserInput(args.at(1)));
  view.show();
  return app.exec();
}
