/*
 * Turns text into speech by running the configured synthesiser, decoding its output, resampling it
 * to the wire rate and caching the bytes per text. Every result, whether a fault, a cache hit or a
 * process result, reaches done later through a timer or a process signal. A QPointer on the
 * caller's context skips done once that object has been destroyed.
 */
#include "devserver/devserver_tts.h"

#include "devserver/devserver_audio.h"
#include "devserver/devserver_log.h"

#include <QProcess>
#include <QTimer>

namespace orvela::devserver {

Tts::Tts(QString program, QObject* parent) : QObject(parent), program_(std::move(program)) {}

void Tts::synthesize(const QString& text, QObject* context, std::function<void(QByteArray)> done) {
    QPointer<QObject> guard(context);
    if (failing_) {
        logError(QStringLiteral("Failed to synthesise speech: the voice is switched off (injected fault)"));
        QTimer::singleShot(0, this, [guard, done] {
            if (guard)
                done(QByteArray());
        });
        return;
    }
    if (auto it = cache_.constFind(text); it != cache_.constEnd()) {
        QByteArray pcm = *it;
        QTimer::singleShot(0, this, [guard, done, pcm] {
            if (guard)
                done(pcm);
        });
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(program_);
    process->setArguments({QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-s"),
                           QStringLiteral("150"), QStringLiteral("--stdout"), text});
    // Shared by both signal handlers. It reads the process output only on success and caches only
    // non-empty results, so a failed text is tried again next time. It then schedules the process
    // for deletion and delivers pcm, which is empty on any failure.
    auto finish = [this, process, guard, done, text](bool ok) {
        QByteArray pcm;
        if (ok) {
            if (const auto sound = readSound(process->readAllStandardOutput()))
                pcm = toBytes(resample(sound->samples, sound->sampleRate, kWireSampleRate));
            if (pcm.isEmpty())
                logError(QStringLiteral("Failed to read the speech of espeak-ng: no sound in its output"));
        }
        if (!pcm.isEmpty())
            cache_.insert(text, pcm);
        process->deleteLater();
        if (guard)
            done(pcm);
    };
    connect(process, &QProcess::finished, this, [process, finish](int code, QProcess::ExitStatus status) {
        const bool ok = status == QProcess::NormalExit && code == 0;
        if (!ok)
            logError(QStringLiteral("Failed to synthesise speech: espeak-ng exited with %1: %2")
                         .arg(code)
                         .arg(QString::fromLocal8Bit(process->readAllStandardError()).trimmed()));
        finish(ok);
    });
    connect(process, &QProcess::errorOccurred, this, [process, finish](QProcess::ProcessError error) {
        // Only FailedToStart is handled here, because no finished signal follows it. Other errors,
        // such as a crash, are followed by finished, which calls finish itself.
        if (error != QProcess::FailedToStart)
            return;
        logError(QStringLiteral("Failed to synthesise speech: %1").arg(process->errorString()));
        finish(false);
    });
    process->start();
}

}  // namespace orvela::devserver
