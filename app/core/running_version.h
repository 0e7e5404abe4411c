#pragma once
// The running program's version as "version+build" ("1.1.7+37"): the host's, when it names both
// in the application version (as the Windows host's version block does), else this build's
// (orvela_version.h). The About page and crash reports both start from it, so they cannot disagree.
//
//   const QString release = QStringLiteral("orvela@") + core::runningVersion();
//
// Thread contract: any thread, once the host has set the application version.

#include <QString>

namespace orvela::core {

[[nodiscard]] QString runningVersion();

}  // namespace orvela::core
