#pragma once

#include <QString>
#include <QWebEngineScript>

// The script every main frame gets at document creation: Qt's qwebchannel.js followed by
// the window.__bench adapter, which reports `name`.
QWebEngineScript benchPageScript(const QString& name);
