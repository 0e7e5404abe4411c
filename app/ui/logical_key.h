#pragma once
// Logical key ids: how the preferences store the push-to-talk key, shared by the key reader of
// the classroom and the key-binding field of the settings, so that a key bound in one is the key
// the other reacts to. A character key is its (lower-case) code point, Space = 32; any other key
// is 0x100000000 + its Qt::Key.
//
//   const std::int64_t id = logicalKeyId(*keyEvent);   // 'a', 32, 0x100000000 + Qt::Key_F5
//   label->setText(logicalKeyLabel(id));                // "A", "Space", "F5"

#include <QString>

#include <cstdint>

class QKeyEvent;

namespace orvela::ui {

inline constexpr std::int64_t kNonCharacterKeyBase = 0x100000000LL;

[[nodiscard]] std::int64_t logicalKeyId(int qtKey);
[[nodiscard]] std::int64_t logicalKeyId(const QKeyEvent& event);

// "Space" for 32, a character in upper case, a named key by its name ("F5"); "Unknown" for a
// known key without a name; empty for an id that names no key.
[[nodiscard]] QString logicalKeyLabel(std::int64_t id);

}  // namespace orvela::ui
