/*
 * Both functions build the same options through describe, so the help text and the accepted
 * options cannot differ. answerHelpAndVersion parses the raw argv before any QApplication exists
 * and makes a display-free core application only when help or version is asked for.
 * refuseUnknownOptions runs later on the real application, whose process call rejects unknown
 * options.
 */
#include "host/linux/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace orvela::host {

namespace {

const char* const kDescription =
    "Orvela: live lessons in which the child teaches by voice and on a whiteboard, and an AI pupil\n"
    "answers in synthesised speech. One window runs per user: a second start hands its location to\n"
    "the running one and ends.\n"
    "\n"
    "Without --config the settings come from data/config.json beside the program (installed, that\n"
    "is /etc/orvela/config.json), else the built-in ones for the local lesson service on\n"
    "https://localhost:8443.";

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("config"), QStringLiteral("Read the settings from FILE."), QStringLiteral("FILE")));
    parser.addPositionalArgument(QStringLiteral("location"),
                                 QStringLiteral("An orvela: link or a page to open, e.g. orvela:/settings or "
                                                "/settings."),
                                 QStringLiteral("[location]"));
}

}  // namespace

void answerHelpAndVersion(int argc, char** argv) {
    QStringList arguments;
    // The program name stays first, since QCommandLineParser takes the first entry as the program
    // name.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    // parse, unlike process, neither prints nor exits on unknown options, so they pass through
    // here to the later check.
    parser.parse(arguments);
    if (!parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
        !parser.isSet(QStringLiteral("version")))
        return;
    // A core application needs no display; the parser prints and ends the process from here.
    QCoreApplication application(argc, argv);
    parser.process(application);
}

void refuseUnknownOptions(const QCoreApplication& application) {
    QCommandLineParser parser;
    describe(parser);
    parser.process(application);
}

}  // namespace orvela::host
