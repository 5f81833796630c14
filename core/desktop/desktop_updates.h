#pragma once

#include "platform/base/failure.h"
#include "platform/base/scheduler.h"
#include "platform/state/notifier.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace fb::http {
class StreamCancel;
}

namespace larkspan {

// The running program's version and build, from the project version.
QString currentDesktopVersion();
int currentDesktopBuild();

// Where releases are announced and who must have signed them. The feed's scheme, host and port also bound
// where an installer may be fetched from.
struct DesktopUpdateConfig {
  QUrl feed;
  QString downloadFolder;  // "/<project id>-downloads/windows/"
  QString publisher;       // the installer's signer, e.g. "Brightholm"
  int currentBuild = 0;
};

// The feed of this build: the storage host (the local backend's in the default build), the folder
// "<project id>-downloads/windows/" and "latest.json".
DesktopUpdateConfig desktopUpdateFeed();
// The same from explicit parts, for other configurations and tests. `storageBase` gives scheme, host, port.
DesktopUpdateConfig desktopUpdateFeed(const QUrl& storageBase, const QString& projectId, QString publisher,
                                      int currentBuild);

struct DesktopRelease {
  QString version;
  std::int64_t build = 0;
  QUrl url;
  QString sha256;

  friend bool operator==(const DesktopRelease&, const DesktopRelease&) = default;

  // A release read strictly from the text of "latest.json" (it must be JSON; callers check that first): none
  // when the value is not an object, a key breaks its rule (a "build" that is not written as an integer -
  // "14.0", "1.4e1", "\"14\"" - which a decoded value could no longer tell), a key appears twice, or the url
  // is not a plain file address on the feed's scheme, host and port inside the download folder - compared
  // on the decoded path, with dot segments, empty segments, encoded slashes, backslashes, a query, a
  // fragment or user info refused.
  static std::optional<DesktopRelease> fromJson(const QString& json, const DesktopUpdateConfig& config);
};

// Whether `url` may be fetched as an installer under `config` (the url rule of fromJson).
bool isAcceptedInstallerUrl(const QString& url, const DesktopUpdateConfig& config);

enum class DesktopUpdateStatus { idle, checking, upToDate, available, downloading, installing, failed };

struct DesktopUpdateState {
  DesktopUpdateStatus status = DesktopUpdateStatus::idle;
  std::optional<DesktopRelease> release;
  std::optional<double> progress;  // 0..1 while downloading with a known length

  friend bool operator==(const DesktopUpdateState&, const DesktopUpdateState&) = default;
};

class DesktopUpdateFailure : public base::Failure {
 public:
  enum class Code {
    feedUnavailable,  // transport failure, time-out, a status other than 200
    feedUnreadable,   // a body that is not text or not JSON
    http,             // the installer's reply was not a complete 200
    tooLarge,         // over the download cap
    stalled,          // no data for too long, or slower than the minimum rate
    cancelled,        // the download was cancelled
    checksum,         // the bytes did not match the feed's digest
    fileSystem,       // the installer file could not be written
    untrusted,        // not signed by the configured publisher
    notStarted,       // the installer did not start
  };
  DesktopUpdateFailure(Code code, const QString& message);
  Code code() const { return code_; }

 private:
  Code code_;
};

inline constexpr char kUpdateNotDownloaded[] = "The update could not be downloaded.";
inline constexpr char kUpdateChecksumMismatch[] = "The update did not match its checksum.";

// The result of checking an installer's signature.
struct InstallerSignature {
  bool trusted = false;  // a valid signature chaining to a trusted root
  QString signer;        // the signing certificate's subject display name
};

// Reads an installer's Authenticode signature. The Windows implementation asks WinVerifyTrust; elsewhere
// nothing can be verified and every file is untrusted.
class InstallerVerifier {
 public:
  virtual ~InstallerVerifier() = default;
  virtual InstallerSignature verify(const QString& path) = 0;
};
std::shared_ptr<InstallerVerifier> systemInstallerVerifier();

// Only a trusted signature by exactly `publisher` may run.
bool installerMayRun(const InstallerSignature& signature, const QString& publisher);

// Fetches the feed and the installer, checks both, and starts the installer. UI thread.
class DesktopUpdater {
 public:
  // Starts a program detached; false when it could not be started.
  using StartDetached = std::function<bool(const QString& program, const QStringList& arguments)>;
  using ProgressCallback = std::function<void(double fraction)>;

  static constexpr std::chrono::seconds kCheckTimeout{30};
  static constexpr qint64 kMaxFeedBytes = 64 * 1024;  // "latest.json" is a few hundred bytes
  static constexpr std::chrono::seconds kStallTimeout{60};
  static constexpr qint64 kMaxInstallerBytes = 512LL * 1024 * 1024;
  // Every rate window of a download must bring at least this much a second, or it ends as stalled.
  static constexpr qint64 kMinimumBytesPerSecond = 1024;
  static constexpr std::chrono::seconds kRateWindow{30};

  struct Services {
    // Kept for the updater's life; a new one when null.
    std::shared_ptr<QNetworkAccessManager> network;
    std::function<QString()> temporaryFolder;     // the system's when empty
    StartDetached startDetached;                  // QProcess::startDetached when empty
    std::shared_ptr<InstallerVerifier> verifier;  // systemInstallerVerifier() when null
    std::chrono::milliseconds stallTimeout = kStallTimeout;
    qint64 maxInstallerBytes = kMaxInstallerBytes;
    qint64 minimumBytesPerSecond = kMinimumBytesPerSecond;
    std::chrono::milliseconds rateWindow = kRateWindow;
  };

  explicit DesktopUpdater(DesktopUpdateConfig config);
  DesktopUpdater(DesktopUpdateConfig config, Services services);
  virtual ~DesktopUpdater();

  const DesktopUpdateConfig& config() const { return config_; }

  // A release newer than the running build, or none (also for a feed that breaks the format). Fails with
  // feedUnavailable (transport, 30-second time-out, any status but 200) or feedUnreadable (also a body over
  // kMaxFeedBytes, which is given up as soon as it is announced or read).
  virtual QCoro::Task<std::optional<DesktopRelease>> check();

  // Streams the installer into the temporary folder while hashing it, and returns the saved file. The file
  // appears under its name only once its digest matched; on any failure no file is left. One at a time.
  virtual QCoro::Task<QString> download(DesktopRelease release, ProgressCallback progress);

  // Ends the running download at once; it fails with cancelled. Nothing when none runs.
  virtual void cancelDownload();

  // Verifies the installer's signer, then starts it. Fails with untrusted or notStarted.
  virtual QCoro::Task<> install(QString file);

  // Starts the program detached with the silent-update arguments.
  QCoro::Task<> runInstaller(QString path);

  // "<temporary folder>/Larkspan-Setup-<build>.exe", with the platform's separators.
  QString installerFile(std::int64_t build) const;
  static QStringList installerArguments();

 private:
  DesktopUpdateConfig config_;
  Services services_;
  std::shared_ptr<fb::http::StreamCancel> downloading_;
};

// The update state with its actions; kept alive. Checks after it is first built and every six hours.
//
// Checks run concurrently with each other but never change a download or an install: every check and every
// install takes a new generation, and a check's result is applied only while its generation is the latest
// and the state is still checking. So a late check can never offer the release again during a download, and
// two installers can never start.
class DesktopUpdates final : public state::Notifier<DesktopUpdateState> {
 public:
  static constexpr char kTimerName[] = "desktopUpdates.check";
  static constexpr std::chrono::hours kInterval{6};

  QCoro::Task<> check();
  QCoro::Task<> install();
  // Stops a running download; the release is offered again (available).
  void cancelDownload();

 protected:
  DesktopUpdateState build() override;

 private:
  void scheduleNext();

  std::uint64_t generation_ = 0;
  base::ScheduledTask first_;
  base::ScheduledTask periodic_;
};

}  // namespace larkspan
