#pragma once
// The snapshot document: a JSON array of element objects, written as one line with a fixed key
// order per variant and every float in its shortest round-trip form; read strictly, so that a
// single bad item fails the whole document (the caller keeps the file and reports it).
//
//   Result<std::string> text = encodeSnapshot(elements);
//   Result<QList<SketchElement>> back = decodeSnapshot(text.value());
//
// Pure functions, safe on any thread (the store runs them on a background worker). Nothing logs.

#include "app/board/sketch_element.h"
#include "app/shell/result.h"

#include <QSizeF>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace orvela::board {

// One element or document could not be decoded: which key, in which type, what was wrong,
// and (for a document) the index of the first bad item.
class SnapshotFormatFailure final : public Failure {
public:
    SnapshotFormatFailure(QString key, QString type, QString message, std::optional<int> itemIndex = {})
        : key_(std::move(key)), type_(std::move(type)), message_(std::move(message)), itemIndex_(itemIndex) {}

    [[nodiscard]] const QString& key() const { return key_; }
    [[nodiscard]] const QString& type() const { return type_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] std::optional<int> itemIndex() const { return itemIndex_; }
    [[nodiscard]] SnapshotFormatFailure atItem(int index) const { return {key_, type_, message_, index}; }

    // "CheckedFromJsonException: item 2: Could not create `SketchElement`. There is a problem
    //  with "runtimeType". Invalid union type "square"!"
    [[nodiscard]] QString toString() const override;

private:
    QString key_;
    QString type_;
    QString message_;
    std::optional<int> itemIndex_;
};

// Limits of what a snapshot may hold; beyond them the document is damaged or crafted and fails
// to decode. No number lies beyond ±kMaxSnapshotNumber; widths and eraser sizes lie within
// 0..kMaxSnapshotWidth; no element's bounds exceed kMaxSnapshotExtent (wider than any screen,
// taller than eight screens of any height), and no writing guide
// is larger than kMaxSnapshotGuideSide a side.
inline constexpr double kMaxSnapshotNumber = 100000;
inline constexpr double kMaxSnapshotWidth = 1000;
inline constexpr QSizeF kMaxSnapshotExtent{16384, 65536};
inline constexpr double kMaxSnapshotGuideSide = 8192;

// The element object's text, keys in the variant's order. Fails only for a non-finite number.
[[nodiscard]] Result<std::string> encodeElement(const SketchElement& element);
// The document text: "[" elements "]", no whitespace. Fails only for a non-finite number.
[[nodiscard]] Result<std::string> encodeSnapshot(const QList<SketchElement>& elements);

[[nodiscard]] Result<SketchElement> decodeElement(const nlohmann::ordered_json& object);
// Fails with a FormatFailure for text that is not a JSON array, or with the
// SnapshotFormatFailure of the first bad item.
[[nodiscard]] Result<QList<SketchElement>> decodeSnapshot(std::string_view text);

}  // namespace orvela::board
