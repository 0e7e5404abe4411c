// A program that crashes the way the application can, for the crash tests:
//   crash_child <folder> <dsn> <ca file> segv|abort|throw|fpe   ends in that failure
//   crash_child <folder> <dsn> <ca file> deliver                sends what earlier runs left, exits 0
// Each run starts the crash client as the application does, with a user and a breadcrumb.
#include "app/crash/crash_client.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace {

// Named in the stack the tests expect: kept out of line and not folded away.
[[gnu::noinline]] void crashThroughANullPointer() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

[[gnu::noinline]] void throwWithoutACatch() {
    throw std::runtime_error("the lesson state is impossible");
}

[[gnu::noinline]] int divideByZero(int divisor) {
    volatile int by = divisor;
    return 7 / by;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: crash_child <folder> <dsn> <ca file> segv|abort|throw|fpe|deliver\n");
        return 2;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3])));
    auto client = orvela::crash::CrashClient::create({.dsn = QString::fromLocal8Bit(argv[2]),
                                                      .release = QStringLiteral("orvela@9.9.9+90909"),
                                                      .environment = {},
                                                      .tls = tls,
                                                      .folder = QString::fromLocal8Bit(argv[1]),
                                                      .random = [] { return 0.5; },
                                                      .retryBase = std::chrono::milliseconds(200),
                                                      .catchCrashes = true});
    if (!client) {
        std::fprintf(stderr, "%s\n", qPrintable(client.error()->toString()));
        return 2;
    }
    client.value()->setUser(QStringLiteral("7"), QStringLiteral("崩溃测试"));
    client.value()->addBreadcrumb(QStringLiteral("navigation"), QStringLiteral("/classroom"));
    const QByteArray mode = argv[4];
    if (mode == "segv")
        crashThroughANullPointer();
    else if (mode == "abort")
        std::abort();
    else if (mode == "throw")
        throwWithoutACatch();
    else if (mode == "fpe")
        return divideByZero(0);
    else if (mode != "deliver")
        return 2;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (client.value()->settled())
            app.exit(0);
    });
    poll.start(20);
    QTimer::singleShot(30000, [&] { app.exit(3); });
    return app.exec();
}
