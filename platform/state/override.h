#pragma once

#include <memory>

namespace state {

namespace detail {
class DefBase;
class KeyBase;
}  // namespace detail

// A replacement of one provider's (or one family's) build in a root container, made by the providers'
// overrideWith... functions. The provider keeps its name, lifetime and retry policy.
class Override {
 public:
  Override(std::shared_ptr<const detail::DefBase> target, std::shared_ptr<const detail::KeyBase> key,
           std::shared_ptr<const detail::DefBase> maker);

  const std::shared_ptr<const detail::DefBase>& target() const { return target_; }
  // None: every member of a family (or the plain provider).
  const std::shared_ptr<const detail::KeyBase>& key() const { return key_; }
  const std::shared_ptr<const detail::DefBase>& maker() const { return maker_; }

 private:
  std::shared_ptr<const detail::DefBase> target_;
  std::shared_ptr<const detail::KeyBase> key_;
  std::shared_ptr<const detail::DefBase> maker_;
};

}  // namespace state
