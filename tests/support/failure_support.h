#pragma once

// Checking a failure as code that handles failures in general sees it.

#include "platform/base/failure.h"

#include <gtest/gtest.h>
#include <QString>

#include <functional>
#include <string>

namespace larkspan::testing {

// `raise` throws a base::Failure whose sentence is `message` and whose what() is `what`.
inline void expectBaseFailure(const std::function<void()>& raise, const QString& message,
                              const std::string& what) {
  try {
    raise();
    ADD_FAILURE() << "nothing thrown for " << what;
  } catch (const base::Failure& failure) {
    EXPECT_EQ(failure.message(), message) << what;
    EXPECT_EQ(std::string(failure.what()), what);
  }
}

}  // namespace larkspan::testing
