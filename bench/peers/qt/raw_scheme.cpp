/*
 * Registers the peer-raw scheme and answers its requests with as many generated bytes as the URL's
 * path asks for.
 */
#include "raw_scheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void RawSchemeHandler::registerScheme() {
  QWebEngineUrlScheme raw(scheme);
  raw.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  raw.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(raw);
}

void RawSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  bool ok = false;
  // peer-raw:1000 has the path "1000"; text that is no number leaves ok false.
  const qsizetype n = job->requestUrl().path().toLongLong(&ok);
  if (!ok || n < 0) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  QByteArray bytes(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) bytes[i] = char(i % 251);
  // Owned by the job, so deleted with it.
  auto* buffer = new QBuffer(job);
  buffer->setData(bytes);
  job->reply(QByteArrayLiteral("application/octet-stream"), buffer);
}
