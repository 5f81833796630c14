#include "platform/router/listenable.h"

#include <algorithm>

namespace router {

Listenable::ListenerId ChangeNotifier::addListener(Listener listener) {
  const ListenerId id = nextId_++;
  entries_.push_back({id, std::move(listener)});
  return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
  std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void ChangeNotifier::notifyListeners() {
  // Listeners may add or remove listeners: call by id, skipping those gone meanwhile and those added
  // meanwhile.
  std::vector<ListenerId> ids;
  ids.reserve(entries_.size());
  for (const Entry& entry : entries_)
    ids.push_back(entry.id);
  for (const ListenerId id : ids) {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.id == id; });
    if (it == entries_.end())
      continue;
    Listener listener = it->listener;  // a copy: the listener may remove itself
    listener();
  }
}

}  // namespace router
