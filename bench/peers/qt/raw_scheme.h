#pragma once

#include <QWebEngineUrlSchemeHandler>

// The binary path of Qt WebEngine: the page fetches `peer-raw:N` and gets N bytes made by the
// host, answered by a QWebEngineUrlSchemeHandler.
class RawSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  static constexpr const char* scheme = "peer-raw";

  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // Must run before the QApplication is made.
  static void registerScheme();

  void requestStarted(QWebEngineUrlRequestJob* job) override;
};
