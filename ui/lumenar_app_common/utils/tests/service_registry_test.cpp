// The service registry: lazily made singletons, looked up by type and from QML by name.
#include <gtest/gtest.h>

#include <QObject>

#include "lumenar_app_common/utils/service_registry.h"

using namespace lumenar;

namespace {

int made = 0;
std::vector<std::string> destroyedNames;

class First : public QObject {
  Q_OBJECT
 public:
  First() { ++made; }
  ~First() override { destroyedNames.push_back("First"); }
};

// Looks up First while it is being made, as the services that listen to the player do.
struct Second {
  explicit Second(ServiceRegistry& registry) : first(&registry.get<First>()) { ++made; }
  ~Second() { destroyedNames.push_back("Second"); }
  First* first;
};

}  // namespace

TEST(ServiceRegistry, MakesEachServiceOnceOnFirstLookup) {
  made = 0;
  destroyedNames.clear();
  {
    ServiceRegistry registry;
    registry.registerLazySingleton<First>();
    registry.registerLazySingleton<Second>([&] { return std::make_unique<Second>(registry); });
    EXPECT_EQ(made, 0);
    Second& second = registry.get<Second>();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(&registry.get<Second>(), &second);
    EXPECT_EQ(second.first, &registry.get<First>());
    EXPECT_EQ(registry.lookup("{anonymous}::First"), nullptr);  // by its real class name only
    EXPECT_EQ(registry.lookup(First::staticMetaObject.className()), second.first);
    EXPECT_EQ(registry.lookup("Nothing"), nullptr);
    EXPECT_THROW(registry.get<int>(), std::logic_error);
  }
  // Destroyed with the registry, the last made first.
  EXPECT_EQ(destroyedNames, (std::vector<std::string>{"Second", "First"}));
}

#include "service_registry_test.moc"
