// The command line of orvela as a person sees it: --help, --version, --config FILE and the
// location to open. The application reads the arguments itself; this only answers the questions
// about the program and refuses what it would not understand.
#pragma once

class QCoreApplication;

namespace orvela::host {

// Before the window system is touched, so that they work without a display: prints the help or
// the version and ends the process with 0 when the arguments ask for either; returns otherwise.
void answerHelpAndVersion(int argc, char** argv);

// Once the application object has taken out Qt's own options: ends the process with 1 and a
// message when an argument is an unknown option.
void refuseUnknownOptions(const QCoreApplication& application);

}  // namespace orvela::host
