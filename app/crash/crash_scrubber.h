#pragma once
// Takes credentials out of an event before it is queued: values under names that hold secrets
// ("password", "token", "code", "authorization", "clipboard", ...), the same names written as
// text ("password=…", "\"token\": …", a query "code=…"), authorization values ("Token …",
// "Bearer …"), long token-like words, and every value a secret source names (the current token).
// Identifiers of the event itself (event and trace ids, release, stack frames) are left alone.
//
//   Scrubber scrubber;
//   scrubber.addSecretSource([&auth] { return QStringList{currentToken(auth)}; });
//   scrubber.scrub(event);
//
// Thread contract: the thread that owns it; sources are called there.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace orvela::crash {

class Scrubber {
public:
    using SecretSource = std::function<QStringList()>;

    // What a scrubbed value becomes.
    static QString filtered() { return QStringLiteral("[Filtered]"); }

    void addSecretSource(SecretSource source) { sources_.push_back(std::move(source)); }

    void scrub(nlohmann::ordered_json& event) const;
    [[nodiscard]] QString scrubText(const QString& text) const;

    // Whether a member of this name holds a secret.
    [[nodiscard]] static bool isSecretName(const QString& name);

private:
    [[nodiscard]] QString scrubText(const QString& text, const QStringList& secrets) const;
    void scrubValue(nlohmann::ordered_json& value, const QStringList& secrets) const;
    [[nodiscard]] QStringList secrets() const;

    std::vector<SecretSource> sources_;
};

}  // namespace orvela::crash
