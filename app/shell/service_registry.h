#pragma once
// The service locator at the root of the view tree: typed lazy factories, one instance
// each, created on first lookup with the dependencies the factory looks up itself.
// A factory that throws is remembered: later lookups report that the creation failed
// instead of retrying. Services are destroyed in reverse creation order with the registry.
// Thread contract: UI thread only.
//
//   registry.add<ApiClient>("ApiClient", [](ServiceRegistry&) { return std::make_unique<ApiClient>(...); });
//   ApiClient& api = registry.get<ApiClient>();

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace orvela::shell {

class ServiceCreationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    template <class T>
    using Factory = std::function<std::unique_ptr<T>(ServiceRegistry&)>;

    template <class T>
    void add(const QString& name, Factory<T> factory) {
        addEntry(std::type_index(typeid(T)), name, [factory = std::move(factory)](ServiceRegistry& r) {
            std::unique_ptr<T> service = factory(r);
            return std::shared_ptr<void>(service.release(), [](void* p) { delete static_cast<T*>(p); });
        });
    }

    // The one instance of T, created now if this is the first lookup. Throws what the
    // factory threw on the first failure, ServiceCreationError on every later lookup, and
    // ServiceCreationError for a type that was never registered.
    template <class T>
    [[nodiscard]] T& get() {
        return *static_cast<T*>(lookup(std::type_index(typeid(T))));
    }

    [[nodiscard]] bool isCreated(const QString& name) const;
    // Names in registration order.
    [[nodiscard]] QStringList names() const;

private:
    using ErasedFactory = std::function<std::shared_ptr<void>(ServiceRegistry&)>;
    struct Entry {
        std::type_index type;
        QString name;
        ErasedFactory factory;
        void* instance = nullptr;  // owned by creationOrder_
        QString failure;
        bool creating = false;
    };

    void addEntry(std::type_index type, const QString& name, ErasedFactory factory);
    void* lookup(std::type_index type);

    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<void>> creationOrder_;
};

}  // namespace orvela::shell
