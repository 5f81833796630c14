#include "core/firebase/id_token_source.h"

namespace larkspan {

IdTokenFunction appIdTokenSource(std::shared_ptr<fb::App> app) {
  return [app = std::move(app)]() -> QCoro::Task<QString> {
    // The lambda object may be gone when the coroutine resumes: keep what it holds in the frame.
    const std::shared_ptr<fb::App> target = app;
    fb::IdTokenSource* source = target ? target->idTokenSource() : nullptr;
    if (!source)
      co_return QString();
    co_return co_await source->idToken(false);
  };
}

}  // namespace larkspan
