// Uploading an original to the local backend's storage stand-in: ours (the resumable exchange in 1 MiB
// chunks, read from the file one chunk at a time) against curl making the same start request and sending
// the same file in one streamed request to the same stand-in, in the same run; and the rise in peak memory
// while ours runs. Needs a running local backend (scripts/backend start) and its configuration in
// LARKSPAN_BACKEND_CONFIG; LARKSPAN_UPLOAD_MIB sets the file's size (200 by default, 2048 for the 2 GiB
// figure).
#include "bench/support/peak_memory.h"
#include "bench/support/ratio_reporter.h"
#include "features/chat/data/windows_storage_upload.h"
#include "tests/integration/backend/support/local_backend.h"
#include "tests/support/task_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <chrono>

namespace larkspan {
namespace {

using namespace std::chrono_literals;

// The member document and both object paths use this circle id, so the signed-up account is a
// member of the very circle it uploads into.
const QString kCircle = QStringLiteral("benchcircle");

// The Id128 form is 32 hex digits without braces or dashes; the first 20 are kept. The result goes
// into object paths and the account's e-mail address, so repeated runs don't collide.
QString newId() {
  return QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// An unset variable reads as empty text, which fails to parse and gives 200. So do "abc", "0" and
// "-5"; "2048" gives 2048.
qint64 uploadMiB() {
  bool ok = false;
  const qint64 mib = qEnvironmentVariable("LARKSPAN_UPLOAD_MIB").toLongLong(&ok);
  return ok && mib > 0 ? mib : 200;
}

// curl, as the client would without chunks: the start request, then the whole file streamed in one request
// with "upload, finalize". Gives the seconds taken, or a negative number when a step failed.
double curlUpload(const testing::LocalBackend& backend, const QString& token, const QString& object,
                  const QString& file, qint64 bytes, const QString& uid) {
  // The clock covers both requests and the start of both curl processes.
  QElapsedTimer clock;
  clock.start();
  const QByteArray start = QJsonDocument(QJsonObject{
                                             {"name", object},
                                             {"contentType", "application/octet-stream"},
                                             {"metadata", QJsonObject{{"senderId", uid}}},
                                         })
                               .toJson(QJsonDocument::Compact);
  QProcess begin;
  // "-D -" prints the reply's headers to standard output while "-o /dev/null" drops the body, so
  // the output read below holds nothing but header lines.
  begin.start(QStringLiteral("curl"), {"-s",
                                       "-D",
                                       "-",
                                       "-o",
                                       "/dev/null",
                                       "-X",
                                       "POST",
                                       "-H",
                                       "Authorization: Firebase " + token,
                                       "-H",
                                       "Content-Type: application/json",
                                       "-H",
                                       "X-Goog-Upload-Protocol: resumable",
                                       "-H",
                                       "X-Goog-Upload-Command: start",
                                       "-H",
                                       QStringLiteral("X-Goog-Upload-Header-Content-Length: %1").arg(bytes),
                                       "-H",
                                       "X-Goog-Upload-Header-Content-Type: application/octet-stream",
                                       "--data-binary",
                                       QString::fromUtf8(start),
                                       backend.storageUploadUrl(object).toString()});
  begin.waitForFinished(60000);
  QString session;
  for (const QByteArray& line : begin.readAllStandardOutput().split('\n')) {
    // Header names ignore case, so the test runs on a lowered copy, while the address is cut from
    // the original line because its own letter case matters. The prefix "x-goog-upload-url:" is 18
    // characters long; trimming then removes the space before the address and the carriage return
    // after it.
    if (line.toLower().startsWith("x-goog-upload-url:"))
      session = QString::fromUtf8(line.mid(18).trimmed());
  }
  if (session.isEmpty())
    return -1;
  QProcess send;
  // "-T" streams the file from disk and would send a PUT, hence the explicit POST. "-f" turns an
  // HTTP error status into a non-zero exit code, which the check below relies on; without it a
  // refused upload would count as a finished one. Offset 0 with "upload, finalize" sends the whole
  // file and closes the session in one request.
  send.start(QStringLiteral("curl"),
             {"-s", "-f", "-o", "/dev/null", "-X", "POST", "-H", "Authorization: Firebase " + token, "-H",
              "X-Goog-Upload-Command: upload, finalize", "-H", "X-Goog-Upload-Offset: 0", "-H",
              "Content-Type: application/octet-stream", "-T", file, session});
  send.waitForFinished(30 * 60 * 1000);
  if (send.exitStatus() != QProcess::NormalExit || send.exitCode() != 0)
    return -1;
  return clock.nsecsElapsed() / 1e9;
}

void removeObject(testing::LocalBackend& backend, const QString& object) {
  testing::run(backend.send({.method = "DELETE",
                             .url = backend.storageObjectUrl(object),
                             .headers = testing::LocalBackend::owner()}));
}

// Signs up a new account, makes it a member of the circle, creates the file, then uploads it with
// the client and with curl. A setup step that fails marks the benchmark as skipped with a reason
// and returns before anything is timed.
void BM_UploadOriginal(benchmark::State& state) {
  testing::LocalBackend backend;
  if (!backend.valid()) {
    state.SkipWithError("no local backend: start it and set LARKSPAN_BACKEND_CONFIG");
    return;
  }
  testing::Account account;
  try {
    account = testing::run(backend.signUp(QStringLiteral("upload-%1@larkspan.test").arg(newId().toLower()),
                                          QStringLiteral("correct-horse-7")));
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  // The membership is written with the owner headers, not with the new account's own token. The
  // uploads afterwards use the account's token.
  const testing::HttpReply member = testing::run(backend.send(
      {.method = "PATCH",
       .url = backend.documentUrl(QStringLiteral("circles/%1/members/%2").arg(kCircle, account.uid)),
       .headers = testing::LocalBackend::owner(),
       .body = QStringLiteral(R"({"fields":{"uid":{"stringValue":"%1"},"role":{"stringValue":"member"}}})")
                   .arg(account.uid)
                   .toUtf8()}));
  if (member.status != 200) {
    state.SkipWithError("the bench member could not be made");
    return;
  }

  // The sum is done in 64 bits: 2048 MiB is 2,147,483,648 bytes, one more than a signed 32-bit
  // integer can hold.
  const qint64 bytes = uploadMiB() * 1024 * 1024;
  // Removes the folder and the file in it on every way out of this function, so it must outlive
  // both uploads.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("original.bin"));
  {
    QFile out(
        file);  // sparse: both uploads read the same file, and the disk keeps only what the stand-in stores
    // Opening creates the file and resize gives it its length without writing data. The enclosing
    // block closes it before anyone reads it.
    if (!out.open(QIODevice::WriteOnly) || !out.resize(bytes)) {
      state.SkipWithError("the file could not be made");
      return;
    }
  }
  auto network = std::make_shared<QNetworkAccessManager>();
  const QString token = account.idToken;
  // The token callback hands out the sign-up token each time it is asked and never renews it; curl
  // sends the same one.
  auto uploader = std::make_shared<WindowsStorageUpload>(
      network, [token]() -> QCoro::Task<std::optional<QString>> { co_return token; },
      QUrl(QStringLiteral("http://%1:%2")
               .arg(backend.config().value("host").toString())
               .arg(backend.port(QStringLiteral("storage")))));

  double oursSeconds = 0, curlSeconds = 0;
  qint64 peakRiseKiB = 0;
  for (auto _ : state) {
    const QString ours = QStringLiteral("circles/%1/messages/%2/%3.bin").arg(kCircle, newId(), newId());
    // The peak is reset first and the current size read right after, so the later difference
    // belongs to this upload and not to the setup.
    bench::resetPeakRss();
    const qint64 before = bench::currentRssKiB();
    QElapsedTimer clock;
    clock.start();
    OriginalUpload upload =
        uploader->start(backend.bucket(), std::nullopt,
                        {.contentType = QStringLiteral("application/octet-stream"),
                         .customMetadata = QMap<QString, QString>{{QStringLiteral("senderId"), account.uid}}},
                        ours, file, bytes);
    try {
      // The completion task is moved out of the upload, so it can be awaited only once. The limit
      // of 30 minutes equals the one curl's transfer gets. A failure or a timeout arrives as an
      // exception and skips the benchmark.
      testing::run(std::move(*upload.completion), 30min);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    // Time and peak are read before the object is deleted and before curl starts, so neither
    // includes that work. Curl's own memory would not show here in any case, as it runs in a
    // separate process.
    oursSeconds = clock.nsecsElapsed() / 1e9;
    peakRiseKiB = bench::peakRssKiB() - before;
    removeObject(backend, ours);

    const QString theirs = QStringLiteral("circles/%1/messages/%2/%3.bin").arg(kCircle, newId(), newId());
    curlSeconds = curlUpload(backend, token, theirs, file, bytes, account.uid);
    // Runs before the check for failure, so a partly finished curl upload is cleaned up too.
    removeObject(backend, theirs);
    if (curlSeconds < 0) {
      state.SkipWithError("curl's upload failed");
      return;
    }
    // Only the client's own upload becomes the reported time; curl's appears through the counters.
    state.SetIterationTime(oursSeconds);
  }
  const double mib = double(bytes) / (1024 * 1024);
  state.counters["MiB"] = mib;
  state.counters["ours_MiB_per_s"] = mib / oursSeconds;
  state.counters["curl_MiB_per_s"] = mib / curlSeconds;
  // Above 1 the client is faster. With 200 MiB, 4 s for ours and 5 s for curl give 50 and 40 MiB
  // per second and a ratio of 1.25.
  state.counters["rate_vs_curl"] = curlSeconds / oursSeconds;
  state.counters["peak_rss_rise_MiB"] = double(peakRiseKiB) / 1024;
}
// One iteration already sends the whole file twice. The counters are computed after the loop from
// the last values, so with more iterations they would describe only the final one.
BENCHMARK(BM_UploadOriginal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace larkspan

int main(int argc, char** argv) {
  // The benchmark needs an event loop for its network tasks but no window, so the core application
  // is enough.
  return larkspan::bench::runQtBenchmarks<QCoreApplication>(argc, argv);
}
