// Figures of the accounts:
// - sign-in until the session's auth state stream emits the verified account, against the backend client's
//   own sign-in on the same in-memory authentication service (the session's share is the difference);
// - the same with 1, 10 and 100 listeners of the stream, each with its own token rule;
// - a 5 MiB JPEG avatar picked from disk (length checked, read, sniffed, stripped) and uploaded to a loopback
//   storage server speaking the resumable upload, against uploading the same bytes unprocessed.
#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "features/profile/data/image_picker_avatar_picker.h"
#include "features/profile/data/storage_avatar_repository.h"
#include "platform/base/clock.h"
#include "platform/base/qt_scheduler.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/auth/in_memory_auth_backend.h"
#include "platform/firebase/storage/storage.h"
#include "tests/unit/firebase/support/fb_test_support.h"
#include "tests/unit/firebase/support/loopback_http_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace larkspan;
using namespace larkspan::testing;

// 5 × 1024 × 1024. The sample file has to be exactly this long, as the throughput and the
// stripped-bytes counter are worked out from it.
constexpr qsizetype kAvatarBytes = 5'242'880;

// Runs the event loop until `done` holds. It polls without sleeping, so no wake-up delay enters
// the timing, and has no time limit, so `done` must come true in the end.
void settle(const std::function<bool()>& done) {
  while (!done())
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Google is never asked here; signing out still signs out of it.
class NoGoogle final : public GoogleSignInClient {
 public:
  QCoro::Task<std::optional<QString>> authenticate() override { co_return std::nullopt; }
  QCoro::Task<QString> authorizeGoogleApi(QStringList) override { co_return QString(); }
  QCoro::Task<void> signOut() override { co_return; }
};

// One in-memory authentication service with a verified password account, the backend client over it and
// the session over that.
struct Session {
  Session() {
    service = std::make_shared<fb::auth::InMemoryAuthBackend>(&base::systemClock());
    auth = std::make_shared<fb::auth::Auth>(testApp(), service, nullptr, &base::systemClock());
    // Creating the account also signs it in, which is why currentUser() can be read next. The
    // sign-out after that leaves the session as each benchmark expects to find it.
    run(auth->createUserWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
    // Needed by the listeners' check: they wait for an account that counts as verified, and
    // without this the wait would not end.
    service->setEmailVerified(auth->currentUser()->uid, true);
    run(auth->signOut());
    functions = WindowsFunctions::create([]() -> QCoro::Task<QString> { co_return QString(); },
                                         QStringLiteral("demo"), {});
    repository = std::make_shared<FirebaseAuthRepository>(auth, functions, std::make_shared<NoGoogle>(),
                                                          std::make_shared<NoopTelemetry>(), scheduler);
  }

  base::QtScheduler scheduler;
  std::shared_ptr<fb::auth::InMemoryAuthBackend> service;
  std::shared_ptr<fb::auth::Auth> auth;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<FirebaseAuthRepository> repository;
};

// Shared by all sign-in benchmarks and made on first use, so each one must leave the account
// signed out for the next.
Session& session() {
  static Session* shared = new Session();  // lives to the end of the program, past the event loop
  return *shared;
}

void BM_BackendSignIn(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    run(s.auth->signInWithEmailAndPassword("ada@larkspan.test", "correct-horse"));
    // Only the sign-in is timed; signing out again is preparation for the next round.
    state.PauseTiming();
    run(s.auth->signOut());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BackendSignIn);

// From the sign-in call until every one of the listeners has the verified account.
void signInToVerifiedUser(benchmark::State& state, int listeners) {
  Session& s = session();
  // Sized up front and not resized later, because the callbacks write into these vectors by
  // reference and index.
  std::vector<std::optional<AuthUser>> last(listeners);
  // Tells "no event yet" from "signed out", which both look like an empty account in `last`.
  std::vector<bool> heard(listeners, false);
  std::vector<state::StreamSubscription> subscriptions;
  for (int i = 0; i < listeners; ++i) {
    subscriptions.push_back(
        s.repository->authStateChanges().listen({[&last, &heard, i](std::optional<AuthUser> user) {
                                                   last[i] = std::move(user);
                                                   heard[i] = true;
                                                 },
                                                 nullptr, nullptr}));
  }
  // True once every listener has heard the wanted state. With 10 listeners, nine holding the
  // verified account and one still empty give false.
  const auto all = [&](bool signedIn) {
    for (int i = 0; i < listeners; ++i) {
      if (!heard[i] || last[i].has_value() != signedIn || (signedIn && !last[i]->countsAsVerified()))
        return false;
    }
    return true;
  };
  // Each listener first hears that nobody is signed in. Waiting for that here keeps those first
  // events out of the first timed round.
  settle([&] { return all(false); });
  for (auto _ : state) {
    run(s.repository->signInWithEmail("ada@larkspan.test", "correct-horse"));
    settle([&] { return all(true); });
    state.PauseTiming();
    run(s.repository->signOut());
    // Waits for the sign-out to reach every listener. Otherwise the next all(true) could pass on
    // the account left over from this round.
    settle([&] { return all(false); });
    state.ResumeTiming();
  }
}
// One function per count: the ratio report pairs benchmarks by function name.
void BM_SignInToVerifiedUser1(benchmark::State& state) {
  signInToVerifiedUser(state, 1);
}
void BM_SignInToVerifiedUser10(benchmark::State& state) {
  signInToVerifiedUser(state, 10);
}
void BM_SignInToVerifiedUser100(benchmark::State& state) {
  signInToVerifiedUser(state, 100);
}
BENCHMARK(BM_SignInToVerifiedUser1);
BENCHMARK(BM_SignInToVerifiedUser10);
BENCHMARK(BM_SignInToVerifiedUser100);

// --- the avatar path

// JPEG markers and an entropy-coded body of random bytes (every FF stuffed) filling the file to `size`.
QByteArray jpegOfSize(qsizetype size) {
  // A segment's length counts its own two bytes but not the marker, high byte first. The Exif one
  // below carries 16 + 30,000 bytes, so its length is 30,018, written as 0x75 0x42.
  const auto segment = [](char marker, const QByteArray& data) {
    const int length = int(data.size()) + 2;
    return QByteArray("\xFF", 1) + marker + char(length >> 8) + char(length & 0xFF) + data;
  };
  QByteArray head("\xFF\xD8", 2);
  // These literals contain zero bytes, so their lengths are passed; without them the array would
  // end at the first zero.
  head += segment(char(0xE0), QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
  head += segment(char(0xE1), QByteArray("Exif\0\0MM\0\x2A\0\0\0\x08\0\0", 16) + QByteArray(30000, 'e'));
  head += segment(char(0xDB), QByteArray(65, '\x01'));
  head += segment(char(0xC0), QByteArray("\x08\x04\x00\x03\x00\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 15));
  head += segment(char(0xC4), QByteArray(200, '\x02'));
  head += segment(char(0xDA), QByteArray("\x03\x01\0\x02\x11\x03\x11\0\x3F\0", 10));
  const QByteArray tail("\xFF\xD9", 2);
  QByteArray body;
  body.reserve(size);
  // A fixed seed gives the same photo on every run, so figures can be compared between runs.
  std::mt19937 random(5);
  // Head and tail take 30,348 bytes, which leaves 5,212,532 for the body of the 5 MiB photo. A
  // `size` below 30,348 would give a longer file than asked for.
  while (head.size() + body.size() + tail.size() < size) {
    const char byte = char(random());
    // An FF in the body could be read as the start of a marker. Swapping it for 7F keeps one byte
    // per step, so the length still comes out exact.
    body.append(byte == char(0xFF) ? char(0x7F) : byte);
  }
  return head + body.left(size - head.size() - tail.size()) + tail;
}

class FilePhotoPicker final : public PhotoPicker {
 public:
  explicit FilePhotoPicker(QString path) : path_(std::move(path)) {}
  // Opens no dialog and ignores both size arguments: the file at the fixed path is the answer each
  // time.
  QCoro::Task<std::optional<PickedFile>> pickImage(int, int) override {
    co_return FileDialogPhotoPicker::fileAt(path_);
  }

 private:
  QString path_;
};

// A storage server on 127.0.0.1 that takes resumable uploads in one chunk; made per benchmark, so the bodies
// it records go with it.
struct StorageStandIn {
  StorageStandIn() {
    server.setHandler([this](const RecordedRequest& request) {
      // The first request of a resumable upload. The reply hands out a URL on this same server,
      // where the client then sends the bytes.
      if (request.header("X-Goog-Upload-Command") == "start") {
        const QByteArray session = server.url("/v0/b/demo-test.appspot.com/o?upload_id=s1").toEncoded();
        return ScriptedReply{
            200, "", "", {{"X-Goog-Upload-Status", "active"}, {"X-Goog-Upload-URL", session}}};
      }
      // Any other request is taken as the whole upload and answered with the finished object. Only
      // the size follows the request; the name is fixed to the one for user u1 and file f1, which
      // the benchmarks upload.
      return ScriptedReply::json(200,
                                 QJsonDocument(QJsonObject{{"name", "users/u1/avatar/f1.jpg"},
                                                           {"bucket", "demo-test.appspot.com"},
                                                           {"generation", "1"},
                                                           {"metageneration", "1"},
                                                           {"contentType", "image/jpeg"},
                                                           {"size", QString::number(request.body.size())},
                                                           {"timeCreated", "2026-01-01T00:00:00.000Z"},
                                                           {"updated", "2026-01-01T00:00:00.000Z"}})
                                     .toJson());
    });
    // The emulator host points the storage client at the loopback server, so no upload leaves the
    // machine.
    storage = std::shared_ptr<fb::storage::Storage>(fb::storage::Storage::create(
        testApp(fb::ServiceEndpoints{.storageEmulatorHost = server.hostAndPort()}), network));
  }

  LoopbackHttpServer server;
  QNetworkAccessManager network;
  // Declared last and so released first, before the network manager and the server it works with.
  std::shared_ptr<fb::storage::Storage> storage;
};

struct AvatarFile {
  AvatarFile() : path(folder.path() + "/photo.jpg") {
    QFile file(path);
    // A short write stops the program, since figures from a smaller photo would be wrong. The file
    // is closed when the constructor ends, before a benchmark reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(jpegOfSize(kAvatarBytes)) != kAvatarBytes)
      qFatal("could not write the sample photo");
  }
  // Has to stay above `path`, which is built from it. The folder and the photo are removed when
  // this object is destroyed.
  QTemporaryDir folder;
  QString path;
};

// Written on first use, so a run of the sign-in benchmarks alone does not make the photo.
const AvatarFile& avatarFile() {
  static const AvatarFile file;
  return file;
}

void BM_AvatarUploadUnprocessed(benchmark::State& state) {
  StorageStandIn standIn;
  StorageAvatarRepository avatars(standIn.storage);
  QFile file(avatarFile().path);
  file.open(QIODevice::ReadOnly);
  // Read once before the loop, which keeps the disk out of the baseline's time.
  const PickedImage raw{file.readAll(), QStringLiteral("image/jpeg")};
  for (auto _ : state)
    benchmark::DoNotOptimize(run(avatars.upload("u1", "f1", raw)));
  state.SetBytesProcessed(state.iterations() * kAvatarBytes);
}
// A fixed count also bounds the memory for the bodies the server records: 12 × 5 MiB is 60 MiB.
BENCHMARK(BM_AvatarUploadUnprocessed)->Iterations(12);

void BM_AvatarPickSniffStrip(benchmark::State& state) {
  ImagePickerAvatarPicker picker(std::make_shared<FilePhotoPicker>(avatarFile().path));
  for (auto _ : state)
    benchmark::DoNotOptimize(run(picker.pick()));
  state.SetBytesProcessed(state.iterations() * kAvatarBytes);
}
BENCHMARK(BM_AvatarPickSniffStrip);

void BM_AvatarPickSniffStripUpload(benchmark::State& state) {
  StorageStandIn standIn;
  StorageAvatarRepository avatars(standIn.storage);
  ImagePickerAvatarPicker picker(std::make_shared<FilePhotoPicker>(avatarFile().path));
  // Outlives the loop so that the counter below can use the last pick.
  std::optional<PickedImage> picked;
  for (auto _ : state) {
    picked = run(picker.pick());
    benchmark::DoNotOptimize(run(avatars.upload("u1", "f1", *picked)));
  }
  // How much the picker took out of the file: its size on disk less the size of the picked image.
  state.counters["stripped_bytes"] = double(kAvatarBytes - picked->bytes.size());
  // Counts the bytes on disk, not the fewer ones sent, so the rate compares directly with the
  // unprocessed upload.
  state.SetBytesProcessed(state.iterations() * kAvatarBytes);
}
BENCHMARK(BM_AvatarPickSniffStripUpload)->Iterations(12);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names a benchmark and the baseline it is set against, so the strings must match the
  // function names. The 100-listener run appears twice: against the bare backend, and against one
  // listener to show what the other 99 add.
  return larkspan::bench::runQtBenchmarks(argc, argv,
                                          {{"BM_SignInToVerifiedUser1", "BM_BackendSignIn"},
                                           {"BM_SignInToVerifiedUser10", "BM_BackendSignIn"},
                                           {"BM_SignInToVerifiedUser100", "BM_BackendSignIn"},
                                           {"BM_SignInToVerifiedUser100", "BM_SignInToVerifiedUser1"},
                                           {"BM_AvatarPickSniffStrip", "BM_AvatarUploadUnprocessed"},
                                           {"BM_AvatarPickSniffStripUpload", "BM_AvatarUploadUnprocessed"}});
}
