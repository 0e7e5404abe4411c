#pragma once
// An observable single value that views listen to. `changed` fires after a write that
// changes the value. Once the owner calls dispose(), writes are skipped, so a
// coroutine finishing after its controller went away cannot touch the view.
// Thread contract: UI thread only.

#include <QObject>

#include <utility>

namespace orvela::core {

class ValueNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] bool isDisposed() const { return disposed_; }
    void dispose() { disposed_ = true; }

Q_SIGNALS:
    void changed();

protected:
    bool disposed_ = false;
};

template <class T>
class ValueHolder final : public ValueNotifier {
public:
    explicit ValueHolder(T initial = T{}, QObject* parent = nullptr)
        : ValueNotifier(parent), value_(std::move(initial)) {}

    [[nodiscard]] const T& value() const { return value_; }

    void setValue(T value) {
        if (disposed_ || value_ == value)
            return;
        value_ = std::move(value);
        Q_EMIT changed();
    }

private:
    T value_;
};

}  // namespace orvela::core
