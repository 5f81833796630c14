#pragma once

#include "platform/base/fake_scheduler.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/write_batch.h"
#include "platform/firebase/firestore/testing/memory_datastore.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace fb::firestore::testing {

// Runs the event loop until the condition holds (or 5 s pass, which fails the test). Nothing here sleeps: the
// in-memory server answers on the next turns of the loop.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Lets every queued answer and delivery run.
inline void settle() {
  for (int i = 0; i < 50; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Runs the task to its end on the event loop and returns its result or rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 30000) {
  return larkspan::testing::run(std::move(task), std::chrono::milliseconds(timeoutMs));
}

// Expects the task to fail with this code.
template <typename T>
void expectFailure(QCoro::Task<T> task, Code code) {
  try {
    await(std::move(task));
    ADD_FAILURE() << "expected failure " << codeName(code).toStdString();
  } catch (const FirestoreException& e) {
    EXPECT_EQ(e.firestoreCode(), code) << e.what();
  }
}

// Starts a write and records when and how it completed, without waiting for it.
struct PendingWrite {
  bool done = false;
  std::optional<Code> failure;
};
inline QCoro::Task<void> track(QCoro::Task<void> task, PendingWrite* out) {
  try {
    co_await std::move(task);
  } catch (const FirestoreException& e) {
    out->failure = e.firestoreCode();
  }
  out->done = true;
}

// Records every snapshot a listener gets.
struct QueryRecorder {
  std::vector<QuerySnapshot> snapshots;
  std::vector<Code> errors;
  QuerySnapshotCallback callback() {
    return [this](const QuerySnapshot& s, const FirestoreException* e) {
      if (e) {
        errors.push_back(e->firestoreCode());
      } else {
        snapshots.push_back(s);
      }
    };
  }
  const QuerySnapshot& last() const { return snapshots.back(); }
  QStringList ids(size_t index) const {
    QStringList out;
    for (const auto& d : snapshots.at(index).documents())
      out << d.id();
    return out;
  }
};

struct DocumentRecorder {
  std::vector<DocumentSnapshot> snapshots;
  std::vector<Code> errors;
  DocumentSnapshotCallback callback() {
    return [this](const DocumentSnapshot& s, const FirestoreException* e) {
      if (e) {
        errors.push_back(e->firestoreCode());
      } else {
        snapshots.push_back(s);
      }
    };
  }
  const DocumentSnapshot& last() const { return snapshots.back(); }
};

// Writes made only of transforms, each on the document kTransformBase, with the document it must leave
// (without the server time field "at"): a write that lost its update mask would replace the document.
struct TransformOnlyWrite {
  const char* name;
  std::function<QCoro::Task<void>(DocumentReference)> write;
  MapValue expected;
};
inline const MapValue kTransformBase{{"keep", "k"}, {"n", 1}, {"tags", Value::array({"a"})}};
inline std::vector<TransformOnlyWrite> transformOnlyWrites() {
  return {
      {"update increment",
       [](DocumentReference d) {
         return d.update({{"n", FieldValue::increment(1LL)}});
       },
       {{"keep", "k"}, {"n", 2}, {"tags", Value::array({"a"})}}},
      {"update server time",
       [](DocumentReference d) {
         return d.update({{"at", FieldValue::serverTimestamp()}});
       },
       kTransformBase},
      {"merge array union",
       [](DocumentReference d) {
         return d.set({{"tags", FieldValue::arrayUnion({"b"})}}, SetOptions::mergeAll());
       },
       {{"keep", "k"}, {"n", 1}, {"tags", Value::array({"a", "b"})}}},
      {"merge fields array remove",
       [](DocumentReference d) {
         return d.set({{"tags", FieldValue::arrayRemove({"a"})}, {"n", 9}},
                      SetOptions::mergeOnly({FieldPath(QStringList{"tags"})}));
       },
       {{"keep", "k"}, {"n", 1}, {"tags", ArrayValue{}}}},
  };
}

// The stored fields without the server time "at", which must be a time when present.
inline MapValue withoutServerTime(MapValue stored) {
  if (stored.count("at")) {
    EXPECT_EQ(stored.at("at").type(), Value::Type::Timestamp);
    stored.erase("at");
  }
  return stored;
}

// One in-memory server and a way to make clients of it.
class ClientFixture : public ::testing::Test {
 protected:
  static DatabaseId database() { return {QStringLiteral("test-project"), QStringLiteral("(default)")}; }

  std::shared_ptr<Firestore> makeClient(bool persistence = false,
                                        std::unique_ptr<CredentialsProvider> credentials = nullptr,
                                        const QString& cacheDir = {}) {
    Settings settings;
    settings.persistenceEnabled = persistence;
    settings.cacheDirectory = cacheDir.isEmpty() ? dir.path() : cacheDir;
    if (!credentials)
      credentials =
          std::make_unique<StaticCredentialsProvider>(QStringLiteral("alice"), QStringLiteral("token-a"));
    auto connection = std::make_unique<MemoryConnection>(server);
    lastConnection = connection.get();
    return Firestore::create(database(), settings, std::move(credentials), std::move(connection), &scheduler);
  }

  QTemporaryDir dir;
  MemoryDatastore server{database()};
  base::FakeScheduler scheduler;
  MemoryConnection* lastConnection = nullptr;  // owned by the last client made
};

}  // namespace fb::firestore::testing
