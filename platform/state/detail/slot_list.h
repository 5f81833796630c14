#pragma once

#include <cstddef>
#include <vector>

namespace state::detail {

// A list of pointers with O(1) removal that stays valid while it is walked: removal leaves a hole, and holes
// are squeezed out only when no walk is running. T has a `std::size_t slot` member that the list keeps. Does
// not own its items.
template <class T>
class SlotList {
 public:
  void add(T* item) {
    item->slot = items_.size();
    items_.push_back(item);
    ++live_;
  }

  void remove(T* item) {
    items_[item->slot] = nullptr;
    --live_;
    compactIfIdle();
  }

  std::size_t live() const { return live_; }
  bool walking() const { return walks_ > 0; }

  // Calls f for every item present when the walk starts and not removed before its turn.
  template <class F>
  void forEach(F&& f) {
    struct Walk {
      SlotList& list;
      ~Walk() {
        --list.walks_;
        list.compactIfIdle();
      }
    } walk{*this};
    ++walks_;
    const std::size_t end = items_.size();
    for (std::size_t i = 0; i < end; ++i) {
      if (T* item = items_[i])
        f(item);
    }
  }

  // Every item, holes skipped; for teardown.
  std::vector<T*> items() const {
    std::vector<T*> out;
    for (T* item : items_) {
      if (item)
        out.push_back(item);
    }
    return out;
  }

 private:
  void compactIfIdle() {
    if (walks_ > 0 || items_.size() < 8 || live_ * 2 > items_.size())
      return;
    std::size_t next = 0;
    for (T* item : items_) {
      if (!item)
        continue;
      item->slot = next;
      items_[next++] = item;
    }
    items_.resize(next);
  }

  std::vector<T*> items_;
  std::size_t live_ = 0;
  int walks_ = 0;
};

}  // namespace state::detail
