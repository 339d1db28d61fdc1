#pragma once
// Managed state: at most one value per type, looked up by type. Values are never removed, so a
// reference handed out stays valid as long as the registry lives (the application's lifetime).
// Every member is safe to call from any thread; the lock is held only for the lookup itself.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace shell {

class StateRegistry {
 public:
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    std::lock_guard lock(mutex_);
    const std::type_index key(typeid(T));
    if (values_.contains(key)) return false;
    values_.emplace(key, std::make_shared<T>(std::forward<Args>(args)...));
    return true;
  }

  template <class T>
  [[nodiscard]] T* find() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
