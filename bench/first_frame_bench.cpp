// Start of the program to its first painted frame: the real `orvela` host showing the classroom
// (against the local lesson service) beside a bare Qt Widgets window of the same size. Each
// iteration starts a fresh process and stops the clock when the process reports its first paint.
//
//   cmake --build --preset release --target first_frame_bench orvela app orvela-devserver bare_window
//   source scripts/services.sh; orvela_services_start
//   build/release/bench/first_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

namespace {

double bareSeconds = 0;

// A private runtime folder, so that a client the user has open does not take the start over.
QProcessEnvironment environment(const QTemporaryDir& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ORVELA_BENCHMARK_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Seconds from starting `program` to its "first-frame" line; none when it never came.
std::optional<double> timeToFirstFrame(const QString& program, const QStringList& arguments,
                                       const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains("first-frame") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    if (!out.contains("first-frame")) {
        std::fprintf(stderr, "%s gave no first frame: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return std::nullopt;
    }
    return seconds;
}

void run(benchmark::State& state, const QString& program, const QStringList& arguments, double* mean) {
    QTemporaryDir runtime;
    const QProcessEnvironment env = environment(runtime);
    double total = 0;
    for (auto _ : state) {
        const std::optional<double> seconds = timeToFirstFrame(program, arguments, env);
        if (!seconds) {
            state.SkipWithError("no first frame");
            return;
        }
        state.SetIterationTime(*seconds);
        total += *seconds;
    }
    const double average = total / static_cast<double>(state.iterations());
    if (mean)
        *mean = average;
    if (!mean && bareSeconds > 0)
        state.counters["vs_bare"] = average / bareSeconds;
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
    run(state, QStringLiteral(ORVELA_BARE_WINDOW), {}, &bareSeconds);
}

// The local lesson service, running for the whole benchmark.
struct DevServer {
    QTemporaryDir data;
    QProcess process;
    QString config;

    DevServer() {
        process.start(QStringLiteral(ORVELA_DEVSERVER),
                      {QStringLiteral("--data"), data.path(), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--control-port"), QStringLiteral("0")});
        const QString file = QDir(data.path()).filePath(QStringLiteral("client-config.json"));
        for (int i = 0; i < 200 && !QFile::exists(file); ++i) QThread::msleep(50);
        if (QFile::exists(file))
            config = file;
    }
    ~DevServer() {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }
};

void BM_OrvelaClassroomFirstFrame(benchmark::State& state) {
    static DevServer devServer;
    if (devServer.config.isEmpty()) {
        state.SkipWithError("the local lesson service did not start");
        return;
    }
    run(state, QStringLiteral(ORVELA_HOST), {QStringLiteral("--config"), devServer.config}, nullptr);
}

BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OrvelaClassroomFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
