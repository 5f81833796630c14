#pragma once

#include <memory>

namespace state {

namespace detail {
struct ElementLife;
}

// Holds an auto-dispose provider alive without listening to it, for as long as the link is held: an action
// that must finish (and write its result) after its screen has gone holds one for the action's duration. The
// provider is disposed after release() (or destruction) once nothing else keeps it. Move-only.
class [[nodiscard]] KeepAliveLink {
 public:
  KeepAliveLink() = default;
  explicit KeepAliveLink(std::shared_ptr<detail::ElementLife> life);  // takes the hold
  KeepAliveLink(KeepAliveLink&& other) noexcept;
  KeepAliveLink& operator=(KeepAliveLink&& other) noexcept;
  ~KeepAliveLink();

  bool isHeld() const;
  void release();

 private:
  std::shared_ptr<detail::ElementLife> life_;
};

}  // namespace state
