#pragma once
// The pupil's voice: Mandarin speech from espeak-ng ("espeak-ng -v cmn --stdout TEXT",
// run with an argument list, never a shell), converted to 16 kHz mono PCM16. Results are
// cached per text, so repeated replies cost nothing.
//
// Thread contract: the owning thread only; `done` runs there, later, never inside the call.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace orvela::devserver {

class Tts final : public QObject {
    Q_OBJECT
public:
    explicit Tts(QString program = QStringLiteral("espeak-ng"), QObject* parent = nullptr);

    // `done` gets the PCM, or empty bytes when synthesis failed (logged); it is dropped
    // when `context` is gone.
    void synthesize(const QString& text, QObject* context, std::function<void(QByteArray)> done);

    // Every synthesis fails while set (a fault for tests), cached texts included.
    void setFailing(bool failing) { failing_ = failing; }
    [[nodiscard]] bool failing() const { return failing_; }

private:
    QString program_;
    bool failing_ = false;
    QHash<QString, QByteArray> cache_;
};

}  // namespace orvela::devserver
