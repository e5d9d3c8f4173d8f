/*
 * Answers the page's calls directly, keeping no state between them.
 */
#include "bench_host.h"

QVariant BenchHost::echo(const QVariant& value) const {
  return value;
}

// A negative n counts as 0 and gives an empty string.
QString BenchHost::big(int n) const {
  return QString(qMax(n, 0), QLatin1Char('x'));
}

void BenchHost::emitEvent(const QVariant& payload) {
  emit event(payload);
}
