#pragma once

#include "platform/base/scheduler.h"
#include "platform/state/provider_container.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace state {

// A widget that shows providers. build() reads them with watch(); when any watched value changes, build()
// runs again in a coming event-loop turn, once however many changes that turn brought. A watch that build()
// no longer makes ends after that build, and every subscription ends when the widget is destroyed: no update
// reaches a destroyed widget.
//
//   class CounterLabel : public state::ConsumerWidget {
//    public:
//     CounterLabel(state::ProviderContainer& c, QWidget* parent) : ConsumerWidget(c, parent) { rebuild(); }
//    protected:
//     void build() override { label_->setText(QString::number(watch(counterProvider))); }
//   };
//
// The first build runs when the subclass calls rebuild() (at the end of its constructor), else in the next
// turn. UI thread only.
class ConsumerWidget : public QWidget {
  Q_OBJECT

 public:
  ~ConsumerWidget() override;

  // The container of the nearest consumer at or above `widget`, for a view that shows providers without
  // being handed the container (one made deep inside another view); null when there is none.
  static ProviderContainer* containerAbove(const QWidget* widget);

 protected:
  explicit ConsumerWidget(ProviderContainer& container, QWidget* parent = nullptr);

  virtual void build() = 0;

  // Runs build() now and drops the watches it did not make.
  void rebuild();

  template <class P>
  typename P::Value watch(const P& provider) {
    if (Watch* existing = findWatch(provider)) {
      existing->used = true;
    } else {
      watches_.push_back(Watch{provider.def(), provider.key(), subscribe(provider), true});
    }
    return container_.read(provider);
  }

  template <class P, class F>
  typename Selection<P, F>::Value watch(const Selection<P, F>& selection) {
    // Made anew by every build, so a selector's captures are always this build's.
    selections_.push_back(subscribe(selection));
    return container_.read(selection);
  }

  // Calls onChange on every change for the widget's whole life (snack bars, focus moves). Not tied to
  // build().
  template <class P, class F>
  void listen(const P& provider, F&& onChange, ListenOptions options = {}) {
    listens_.push_back(container_.listen(provider, std::forward<F>(onChange), options));
  }

  ProviderContainer& container() const { return container_; }

 private:
  struct Watch {
    std::shared_ptr<const detail::DefBase> def;
    std::shared_ptr<const detail::KeyBase> key;
    ProviderSubscription subscription;
    bool used;
  };

  template <class P>
  ProviderSubscription subscribe(const P& provider) {
    return container_.listen(provider, [this](const auto*, const auto&) { scheduleUpdate(); });
  }

  Watch* findWatch(const detail::ProviderHandle& provider);
  void scheduleUpdate();

  ProviderContainer& container_;
  std::vector<Watch> watches_;
  std::vector<ProviderSubscription> selections_;
  std::vector<ProviderSubscription> listens_;
  base::ScheduledTask pendingUpdate_;
};

}  // namespace state
