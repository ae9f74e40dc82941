// ServiceRegistry: the UI's one service locator. Each service is registered once as a lazily
// created singleton keyed by its type: its factory runs at the first lookup and every later
// lookup returns that object. Services live as long as the registry; the application's
// registry lives as long as the process. QML reaches QObject services by their class name
// through lookup().
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace lumenar {

class ServiceRegistry : public QObject {
  Q_OBJECT

 public:
  ServiceRegistry();
  ~ServiceRegistry() override;

  // The application's registry.
  static ServiceRegistry& instance();

  template <typename T>
  void registerLazySingleton(std::function<std::unique_ptr<T>()> factory = [] { return std::make_unique<T>(); }) {
    const std::type_index key(typeid(T));
    if (entries_.count(key) != 0) return;  // registered once only
    Entry entry;
    entry.make = [factory]() -> Instance {
      std::unique_ptr<T> made = factory();
      T* raw = made.release();
      QObject* object = nullptr;
      if constexpr (std::is_base_of_v<QObject, T>) object = raw;
      return Instance{raw, [](void* p) { delete static_cast<T*>(p); }, object};
    };
    if constexpr (std::is_base_of_v<QObject, T>) byName_.insert_or_assign(T::staticMetaObject.className(), key);
    entries_.emplace(key, std::move(entry));
  }

  template <typename T>
  bool isRegistered() const {
    return entries_.count(std::type_index(typeid(T))) != 0;
  }

  // The service, made on first use; throws std::logic_error for a type never registered.
  template <typename T>
  T& get() {
    return *static_cast<T*>(Get(std::type_index(typeid(T)), typeid(T).name()));
  }

  // A QObject service by class name ("lumenar::AppPrefs"), made on first use; null when
  // there is no such service.
  Q_INVOKABLE QObject* lookup(const QString& className);

  // Destroys every service, the last made first, and forgets the registrations (tests).
  void reset();

 private:
  struct Instance {
    void* object = nullptr;
    void (*destroy)(void*) = nullptr;
    QObject* qobject = nullptr;
  };
  struct Entry {
    std::function<Instance()> make;
    Instance instance;
    bool making = false;
  };

  void* Get(std::type_index key, const char* name);

  std::unordered_map<std::type_index, Entry> entries_;
  std::unordered_map<std::string, std::type_index> byName_;
  std::vector<std::type_index> made_;
};

}  // namespace lumenar
