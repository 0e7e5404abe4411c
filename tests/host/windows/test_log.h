#pragma once
// The record that the test engine, the test plug-ins and the stand-in dwmapi.dll write while the
// host runs: one line per event, appended to the file named by ORVELA_TEST_LOG (nothing when it
// is unset). The Linux-side test reads it back after the program has ended.

#include <string>

namespace orvela::testing {

void record(const std::string& line);

}  // namespace orvela::testing
