#pragma once

#include "platform/os/fatal.hpp"

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace lumenfold::shell {

// Managed state: one object per type for the life of the application, found by its type.
class StateStore {
public:
    // Registers `value` under its type. A type that is already registered keeps its first object
    // and the new one is dropped; answers whether `value` was kept.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(m_mutex);
        return m_items.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <class T>
    T* try_get() const {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(std::type_index(typeid(T)));
        if (it == m_items.end()) return nullptr;
        return std::any_cast<const std::shared_ptr<T>&>(it->second).get();
    }

    // A share of the object, for a thread that may outlive the application's hold on it.
    template <class T>
    std::shared_ptr<T> share() const {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(std::type_index(typeid(T)));
        if (it == m_items.end()) return nullptr;
        return std::any_cast<const std::shared_ptr<T>&>(it->second);
    }

    // The object of type T, made with its default constructor and registered when there is none
    // yet: for state that its first user brings into being. Two first uses at once make one.
    template <class T>
    T& get_or_make() {
        std::lock_guard lock(m_mutex);
        auto [it, made] = m_items.try_emplace(std::type_index(typeid(T)));
        if (made) it->second = std::make_shared<T>();
        return *std::any_cast<const std::shared_ptr<T>&>(it->second);
    }

    // Looking up a state that was never registered is a programming error: the process stops
    // with a message naming the type.
    template <class T>
    T& get(const char* type_path) const {
        T* found = try_get<T>();
        LF_ASSERT(found, std::string("state not managed for field `state` on command. You must call `.manage()` "
                                     "before using this command: ") +
                             type_path);
        return *found;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::any> m_items;
};

} // namespace lumenfold::shell
