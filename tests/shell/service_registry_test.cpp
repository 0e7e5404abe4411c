/*
 * Checks ServiceRegistry with two services that record their construction and destruction in a
 * shared list. Services are registered by name with a factory that receives the registry. A
 * factory can get its own dependencies, so registration order does not matter, and nothing is
 * built before the first get. A factory that throws is run only once; later gets report the
 * remembered failure, and a type that was never registered also throws ServiceCreationError.
 */
#include "app/shell/service_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvela::shell {
namespace {

// Points at the current test's log during SetUp and TearDown only; the services below write to it
// from their constructors and destructors.
std::vector<QString>* events = nullptr;

struct Store {
    Store() { events->push_back(QStringLiteral("Store created")); }
    ~Store() { events->push_back(QStringLiteral("Store destroyed")); }
};
struct Api {
    explicit Api(Store& s) : store(s) { events->push_back(QStringLiteral("Api created")); }
    ~Api() { events->push_back(QStringLiteral("Api destroyed")); }
    Store& store;
};
struct Broken {};

class ServiceRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { events = &log; }
    void TearDown() override { events = nullptr; }
    std::vector<QString> log;
};

// Api is registered before Store, and names lists them in that order. Getting Api builds Store
// first through its factory. Both gets return the same instance, and the inner scope ends the
// registry, destroying Api before Store.
TEST_F(ServiceRegistryTest, LazyOneInstanceDependenciesFirstTornDownInReverse) {
    {
        ServiceRegistry registry;
        registry.add<Api>(QStringLiteral("Api"),
                          [](ServiceRegistry& r) { return std::make_unique<Api>(r.get<Store>()); });
        registry.add<Store>(QStringLiteral("Store"),
                            [](ServiceRegistry&) { return std::make_unique<Store>(); });
        EXPECT_EQ(registry.names(), (QStringList{QStringLiteral("Api"), QStringLiteral("Store")}));
        EXPECT_TRUE(log.empty());

        Api& first = registry.get<Api>();
        Api& second = registry.get<Api>();
        EXPECT_EQ(&first, &second);
        EXPECT_EQ(&first.store, &registry.get<Store>());
        EXPECT_TRUE(registry.isCreated(QStringLiteral("Store")));
    }
    const std::vector<QString> expected = {QStringLiteral("Store created"), QStringLiteral("Api created"),
                                           QStringLiteral("Api destroyed"),
                                           QStringLiteral("Store destroyed")};
    EXPECT_EQ(log, expected);
}

TEST_F(ServiceRegistryTest, FailedCreationIsRememberedNotRetried) {
    ServiceRegistry registry;
    int attempts = 0;
    registry.add<Broken>(QStringLiteral("Broken"), [&](ServiceRegistry&) -> std::unique_ptr<Broken> {
        ++attempts;
        throw std::runtime_error("disk on fire");
    });
    // The first get rethrows the factory's own exception. Later gets throw ServiceCreationError
    // with the remembered message, without calling the factory again.
    EXPECT_THROW((void)registry.get<Broken>(), std::runtime_error);
    try {
        (void)registry.get<Broken>();
        FAIL() << "expected the remembered failure";
    } catch (const ServiceCreationError& e) {
        EXPECT_STREQ(e.what(), "Creating Broken failed earlier: disk on fire");
    }
    EXPECT_EQ(attempts, 1);
    // Store has no registration in this registry, so get<Store> fails with ServiceCreationError.
    EXPECT_THROW((void)registry.get<Store>(), ServiceCreationError);
}

}  // namespace
}  // namespace orvela::shell
