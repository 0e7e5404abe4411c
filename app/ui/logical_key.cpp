/*
 * Converts between Qt key codes and the stored ids, and turns ids into labels. Character keys fold
 * to lower case, so Shift does not change a binding. All other keys are offset by
 * kNonCharacterKeyBase, so they never collide with a code point.
 */
#include "app/ui/logical_key.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaEnum>

#include <limits>

namespace orvela::ui {

std::int64_t logicalKeyId(int qtKey) {
    // Below Qt's special keys, a Qt::Key is the character's code point (letters in upper case).
    if (qtKey > 0 && qtKey < Qt::Key_Escape)
        return static_cast<std::int64_t>(QChar::toLower(static_cast<char32_t>(qtKey)));
    return kNonCharacterKeyBase + qtKey;
}

std::int64_t logicalKeyId(const QKeyEvent& event) {
    return logicalKeyId(event.key());
}

QString logicalKeyLabel(std::int64_t id) {
    if (id == 32)
        return QStringLiteral("Space");
    if (id > 32 && id < kNonCharacterKeyBase) {
        const auto codePoint = static_cast<char32_t>(id);
        // Ids past the last Unicode code point, unassigned or surrogate code points, and
        // unprintable characters all give an empty label.
        if (id > 0x10FFFF || QChar::category(codePoint) == QChar::Other_NotAssigned ||
            QChar::category(codePoint) == QChar::Other_Surrogate || !QChar::isPrint(codePoint))
            return {};
        const char32_t upper = QChar::toUpper(codePoint);
        return QString::fromUcs4(&upper, 1);
    }
    if (id < kNonCharacterKeyBase)
        return {};
    const std::int64_t key = id - kNonCharacterKeyBase;
    if (key > std::numeric_limits<int>::max())
        return {};
    // The key must fit an int and be a declared Qt::Key enumerator; otherwise the label is empty.
    if (!QMetaEnum::fromType<Qt::Key>().valueToKey(static_cast<int>(key)))
        return {};
    const QString label = QKeySequence(static_cast<int>(key)).toString(QKeySequence::PortableText);
    return label.isEmpty() ? QStringLiteral("Unknown") : label;
}

}  // namespace orvela::ui
