#pragma once
// Console output of the local lesson service: plain timestamped lines on standard output
// (errors on standard error). The one-time sign-in code is the only credential that is
// ever printed; tokens and passwords never are.

#include <QString>

namespace orvela::devserver {

void logLine(const QString& message);
void logError(const QString& message);
// Silences the console (tests that start many servers); errors are still written.
void setQuiet(bool quiet);

}  // namespace orvela::devserver
