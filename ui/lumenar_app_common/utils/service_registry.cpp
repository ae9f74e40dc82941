/*
 * Creates services on demand and destroys them in reverse order. get() and lookup() both end in
 * Get, which runs a factory once, stores the result in its entry and notes the key in made_;
 * reset() walks that list backwards.
 */
#include "lumenar_app_common/utils/service_registry.h"

namespace lumenar {

ServiceRegistry::ServiceRegistry() = default;
ServiceRegistry::~ServiceRegistry() { reset(); }

ServiceRegistry& ServiceRegistry::instance() {
  // Never destroyed: no service is ever disposed.
  static ServiceRegistry* const registry = new ServiceRegistry();
  return *registry;
}

void* ServiceRegistry::Get(std::type_index key, const char* name) {
  auto found = entries_.find(key);
  if (found == entries_.end()) throw std::logic_error(std::string("No service registered for ") + name);
  Entry& entry = found->second;
  if (entry.instance.object == nullptr) {
    // Reached when a factory, directly or through other services, asks for the service it is still
    // making.
    if (entry.making) throw std::logic_error(std::string("Service ") + name + " needs itself to be made");
    entry.making = true;
    Instance made = entry.make();
    // The factory may have made other services; the map is unchanged, the entry still valid.
    entry.making = false;
    entry.instance = made;
    // Noted only after the factory returns, so services it fetched stand earlier and outlive this
    // one in reset().
    made_.push_back(key);
  }
  return entry.instance.object;
}

QObject* ServiceRegistry::lookup(const QString& className) {
  auto found = byName_.find(className.toStdString());
  if (found == byName_.end()) return nullptr;
  Entry& entry = entries_.at(found->second);
  Get(found->second, found->first.c_str());
  // Read after Get, since the pointer is null until the service is made.
  return entry.instance.qobject;
}

void ServiceRegistry::reset() {
  for (auto key = made_.rbegin(); key != made_.rend(); ++key) {
    Instance& instance = entries_.at(*key).instance;
    instance.destroy(instance.object);
    instance = Instance();
  }
  made_.clear();
  entries_.clear();
  byName_.clear();
}

}  // namespace lumenar
