/*
 * Keeps one lazily built instance per registered type. lookup finds the entry by type and returns
 * the cached instance, reports a remembered failure or a cycle, or else runs the factory and
 * records the result. Ownership sits in creationOrder_, in the order creations finished, and the
 * destructor unwinds it from the back.
 */
#include "app/shell/service_registry.h"

#include <algorithm>
#include <exception>

namespace orvela::shell {

// Popping one at a time fixes the order, which a vector's own destructor does not promise.
ServiceRegistry::~ServiceRegistry() {
    // Later services depend on earlier ones: tear down newest first.
    while (!creationOrder_.empty()) creationOrder_.pop_back();
}

// Duplicates are detected by type only; two types may share a name.
void ServiceRegistry::addEntry(std::type_index type, const QString& name, ErasedFactory factory) {
    const bool known =
        std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    if (known)
        throw std::logic_error("ServiceRegistry: service registered twice: " + name.toStdString());
    entries_.push_back(Entry{type, name, std::move(factory), nullptr, {}, false});
}

void* ServiceRegistry::lookup(std::type_index type) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type; });
    if (it == entries_.end()) {
        throw ServiceCreationError(std::string("No service registered for type ") + type.name());
    }
    const auto index = it - entries_.begin();
    if (it->instance)
        return it->instance;
    if (!it->failure.isEmpty()) {
        throw ServiceCreationError(
            QStringLiteral("Creating %1 failed earlier: %2").arg(it->name, it->failure).toStdString());
    }
    // A cycle A→B→A throws here inside B's factory; the catch below then marks B, and in turn A,
    // as failed with this message.
    if (it->creating) {
        throw std::logic_error("ServiceRegistry: dependency cycle through " + it->name.toStdString());
    }
    it->creating = true;
    // The factory may look up (and so append to) other services; refer to the entry by index.
    std::shared_ptr<void> instance;
    try {
        instance = it->factory(*this);
    } catch (const std::exception& e) {
        entries_[index].creating = false;
        entries_[index].failure = QString::fromUtf8(e.what());
        throw;
    } catch (...) {
        entries_[index].creating = false;
        entries_[index].failure = QStringLiteral("unknown error");
        throw;
    }
    Entry& entry = entries_[index];
    entry.creating = false;
    entry.instance = instance.get();
    // A dependency created inside this factory finished first and sits earlier, so it is destroyed
    // after the service that uses it.
    creationOrder_.push_back(std::move(instance));
    return entry.instance;
}

bool ServiceRegistry::isCreated(const QString& name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.name == name && e.instance != nullptr; });
}

QStringList ServiceRegistry::names() const {
    QStringList out;
    for (const auto& e : entries_) out << e.name;
    return out;
}

}  // namespace orvela::shell
