/*
 * Finds, downloads and starts updates of the desktop program. DesktopUpdater does the input and
 * output: it reads the feed, streams the installer to disk while hashing it, and starts it once
 * its signature is accepted. DesktopUpdates turns those steps into a state for the user interface,
 * runs checks on a timer and makes sure a late answer does not overwrite a newer state. The feed's
 * JSON passes through the strict parsing and URL rules here before a release exists, so download()
 * works from a release whose address and digest have the expected form.
 */
#include "core/desktop/desktop_updates.h"

#include "core/desktop/desktop_update_providers.h"
#include "core/desktop/larkspan_version.h"
#include "platform/firebase/app/app_options.h"
#include "platform/firebase/app/http.h"

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/evp.h>

#include <cmath>

namespace larkspan {

QString currentDesktopVersion() {
  return QStringLiteral(LARKSPAN_VERSION);
}
int currentDesktopBuild() {
  return LARKSPAN_BUILD;
}

// Both paths are built from the project id: "demo" gives the folder "/demo-downloads/windows/" and
// the feed "/demo-downloads/windows/latest.json". The folder keeps its closing slash because
// isAcceptedInstallerUrl() uses it as a prefix; without it a sibling such as
// "/demo-downloads/windows-old/" would match too.
DesktopUpdateConfig desktopUpdateFeed(const QUrl& storageBase, const QString& projectId, QString publisher,
                                      int currentBuild) {
  DesktopUpdateConfig config;
  config.downloadFolder = QLatin1Char('/') + projectId + QStringLiteral("-downloads/windows/");
  config.feed = storageBase.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  config.feed.setPath(config.downloadFolder + QStringLiteral("latest.json"));
  config.publisher = std::move(publisher);
  config.currentBuild = currentBuild;
  return config;
}

DesktopUpdateConfig desktopUpdateFeed() {
  return desktopUpdateFeed(fb::builtInEndpoints().storageUrl(), fb::builtInOptions().projectId,
                           QStringLiteral(LARKSPAN_UPDATE_PUBLISHER), currentDesktopBuild());
}

namespace {

// SHA-256 over a stream. OpenSSL's digest runs about ten times faster than QCryptographicHash's, which would
// otherwise be what limits a download on a fast link.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  // The context is owned through a raw pointer, so a copy would free it twice.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const QByteArray& bytes) { EVP_DigestUpdate(context_, bytes.constData(), size_t(bytes.size())); }
  // Finishes the digest, so it is called once, after the last add(). The result is lowercase, the
  // same form the feed's digest must have.
  QString hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
  }

 private:
  EVP_MD_CTX* context_;
};

// The members of a top-level JSON object as raw value tokens, so a number keeps the way it was written.
// The text is known to be valid JSON. None when it is not an object or a key repeats.
std::optional<QHash<QString, QString>> rawMembers(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto skipSpace = [&] {
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
      ++i;
  };
  auto skipString = [&] {  // at the opening quote
    ++i;
    // A backslash takes the character after it along, so an escaped quote does not end the string.
    while (i < n && text[i] != u'"')
      i += text[i] == u'\\' ? 2 : 1;
    ++i;
  };
  // Moves to the end of one value. Commas inside brackets are passed over because depth is above
  // zero: in "[1,2],", the first comma is read at depth 1, the closing bracket brings depth back
  // to 0, and the loop stops at the second comma. A scalar such as 12 ends at the comma, brace or
  // space after it. Strings are skipped whole, so brackets inside them do not count.
  auto skipValue = [&] {
    int depth = 0;
    do {
      if (i >= n)
        return;
      const QChar c = text[i];
      if (c == u'"') {
        skipString();
        continue;
      }
      if (c == u'{' || c == u'[')
        ++depth;
      else if (c == u'}' || c == u']')
        --depth;
      else if (depth == 0 && (c == u',' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'))
        return;
      ++i;
    } while (depth > 0 || (i < n && text[i] != u',' && text[i] != u'}' && text[i] != u' ' &&
                           text[i] != u'\t' && text[i] != u'\n' && text[i] != u'\r'));
  };

  skipSpace();
  if (i >= n || text[i] != u'{')
    return std::nullopt;
  ++i;
  QHash<QString, QString> members;
  for (;;) {
    skipSpace();
    if (i < n && text[i] == u'}')
      return members;
    const qsizetype keyStart = i;
    skipString();
    const QString keyToken = text.mid(keyStart, i - keyStart);
    const QString key =
        QJsonDocument::fromJson(QStringLiteral("[%1]").arg(keyToken).toUtf8()).array().at(0).toString();
    skipSpace();
    ++i;  // ':'
    skipSpace();
    const qsizetype valueStart = i;
    skipValue();
    // With a repeated key it would be unclear which value counts, and this map could disagree with
    // the parsed object that fromJson() reads beside it.
    if (members.contains(key))
      return std::nullopt;
    members.insert(key, text.mid(valueStart, i - valueStart));
    skipSpace();
    if (i < n && text[i] == u',')
      ++i;
    else if (i < n && text[i] == u'}')
      return members;
    else
      return std::nullopt;
  }
}

// Any JSON value, scalars included, or none when the text is not JSON.
std::optional<QJsonValue> parseJson(const QString& text) {
  // The brackets let a bare scalar parse as an array element. The size test then refuses text that
  // is valid only because of them: "1,2" becomes two elements and empty text becomes none.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
  if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
    return std::nullopt;
  return document.array().at(0);
}

bool isLoopback(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  // QHostAddress parses literal addresses and does no name lookup, so a host name other than
  // localhost gives a null address and counts as remote.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

// Accepts an installer address only if it shares the feed's scheme, host and port and lies below
// the download folder. The tests go from the raw text to the parsed URL to the decoded path, since
// each form can show something the others hide.
bool isAcceptedInstallerUrl(const QString& text, const DesktopUpdateConfig& config) {
  // A backslash is a separator to Windows and to some URL parsers, wherever it stands.
  if (text.isEmpty() || text.contains(u'\\'))
    return false;
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative())
    return false;
  const QString scheme = config.feed.scheme();
  // Plain http only for a feed on this machine (the local backend).
  if (url.scheme() != scheme || (scheme != QLatin1String("https") && !isLoopback(config.feed.host())))
    return false;
  // The ports are compared as written: port() is -1 when none is given, so an address that spells
  // out the default port does not match a feed that leaves it out.
  if (url.host().compare(config.feed.host(), Qt::CaseInsensitive) != 0 || url.port() != config.feed.port() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
    return false;

  const QString encoded = url.path(QUrl::FullyEncoded);
  // An encoded slash or backslash hides a separator from the check below.
  if (encoded.contains(QLatin1String("%2f"), Qt::CaseInsensitive) ||
      encoded.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
    return false;
  const QString path = QUrl::fromPercentEncoding(encoded.toUtf8());
  if (path.contains(u'\\') || path.contains(QChar(0)))
    return false;
  if (!path.startsWith(config.downloadFolder))
    return false;
  // The prefix test alone would let "/demo-downloads/windows/../x.exe" through; here its ".."
  // segment refuses it. Dropping the leading slash first avoids an empty first segment, so an
  // empty one now means a doubled or trailing slash.
  const QStringList segments = path.mid(1).split(u'/');
  for (const QString& segment : segments) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
      return false;
  }
  return path.size() > config.downloadFolder.size();
}

// Returns none for anything malformed instead of throwing, so a caller cannot tell a bad entry
// from an absent one. The object supplies the strings, and the raw tokens supply the build number
// exactly as written.
std::optional<DesktopRelease> DesktopRelease::fromJson(const QString& json,
                                                       const DesktopUpdateConfig& config) {
  const std::optional<QJsonValue> value = parseJson(json);
  if (!value || !value->isObject())
    return std::nullopt;
  const std::optional<QHash<QString, QString>> raw = rawMembers(json);
  if (!raw)
    return std::nullopt;
  const QJsonObject object = value->toObject();

  // At most 18 digits, so toLongLong() below cannot overflow. The token 12 passes, while 12.0, 1e3
  // and a quoted "12" are refused.
  static const QRegularExpression kInteger(QStringLiteral("^-?(0|[1-9][0-9]{0,17})$"));
  // Lowercase only, because download() compares this text directly with the computed hex digest.
  static const QRegularExpression kSha256(QStringLiteral("^[0-9a-f]{64}$"));
  const QJsonValue version = object.value(QLatin1String("version"));
  const QJsonValue sha256 = object.value(QLatin1String("sha256"));
  // A missing key gives an empty token, which the integer pattern refuses. In the same way a
  // missing or non-string url becomes empty text, which isAcceptedInstallerUrl() refuses.
  const QString buildToken = raw->value(QStringLiteral("build"));
  const QString url = object.value(QLatin1String("url")).toString();
  if (!version.isString() || !sha256.isString() || !kInteger.match(buildToken).hasMatch())
    return std::nullopt;
  if (!kSha256.match(sha256.toString()).hasMatch() || !isAcceptedInstallerUrl(url, config))
    return std::nullopt;
  return DesktopRelease{version.toString(), buildToken.toLongLong(), QUrl(url, QUrl::StrictMode),
                        sha256.toString()};
}

// A build with no publisher configured runs no installer, even if the signer's name is empty as
// well and the two would compare equal.
bool installerMayRun(const InstallerSignature& signature, const QString& publisher) {
  return signature.trusted && !publisher.isEmpty() && signature.signer == publisher;
}

#ifndef Q_OS_WIN
namespace {
class UnverifiableInstallers final : public InstallerVerifier {
 public:
  // The empty result names no signer, so installerMayRun() refuses it and install() ends with the
  // untrusted failure when this verifier is in use.
  InstallerSignature verify(const QString&) override { return {}; }
};
}  // namespace

std::shared_ptr<InstallerVerifier> systemInstallerVerifier() {
  return std::make_shared<UnverifiableInstallers>();
}
#endif

DesktopUpdateFailure::DesktopUpdateFailure(Code code, const QString& message)
    : base::Failure(message), code_(code) {}

DesktopUpdater::DesktopUpdater(DesktopUpdateConfig config) : DesktopUpdater(std::move(config), Services{}) {}

// Fills in the services the caller left empty, so the other methods use them without testing for
// null.
DesktopUpdater::DesktopUpdater(DesktopUpdateConfig config, Services services)
    : config_(std::move(config)), services_(std::move(services)) {
  if (!services_.network)
    services_.network = std::make_shared<QNetworkAccessManager>();
  if (!services_.temporaryFolder)
    services_.temporaryFolder = [] { return QDir::tempPath(); };
  if (!services_.startDetached) {
    services_.startDetached = [](const QString& program, const QStringList& arguments) {
      return QProcess::startDetached(program, arguments);
    };
  }
  if (!services_.verifier)
    services_.verifier = systemInstallerVerifier();
}

DesktopUpdater::~DesktopUpdater() = default;

// Returns a release only when the feed offers a newer one, and none when it does not. A feed that
// cannot be fetched or parsed throws instead, which lets DesktopUpdates keep an earlier offer.
QCoro::Task<std::optional<DesktopRelease>> DesktopUpdater::check() {
  QNetworkRequest request(config_.feed);
  // The header asks caches along the way to revalidate and the attribute bypasses Qt's own cache;
  // a stale feed would hide a new release.
  request.setRawHeader("Cache-Control", "no-cache");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  auto network = services_.network;
  // Each exchange is made into a named task before it is awaited: GCC destroys temporaries of a co_await
  // expression twice.
  auto exchange =
      fb::http::send(*network, request, QByteArrayLiteral("GET"), QByteArray(),
                     std::chrono::duration_cast<std::chrono::milliseconds>(kCheckTimeout), kMaxFeedBytes);
  const fb::http::Response reply = co_await std::move(exchange);
  if (reply.tooLarge) {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::feedUnreadable,
                               QStringLiteral("The update feed is too large."));
  }
  // A feed that did not answer 200 says nothing about releases: a failed check, not "up to date".
  if (reply.transportFailed() || reply.status != 200) {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::feedUnavailable,
                               QStringLiteral("The update feed could not be reached."));
  }
  const std::optional<QString> text = fb::http::decodeText(reply.contentType, reply.body);
  if (!text || !parseJson(*text)) {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::feedUnreadable,
                               QStringLiteral("The update feed could not be read."));
  }
  std::optional<DesktopRelease> release = DesktopRelease::fromJson(*text, config_);
  // Strictly greater: with build 40 running, a feed with 40 or 39 gives none and 41 gives the
  // release.
  if (release && release->build > config_.currentBuild)
    co_return release;
  co_return std::nullopt;
}

// The build number is part of the name, so downloading the same build again replaces the earlier
// file.
QString DesktopUpdater::installerFile(std::int64_t build) const {
  const QString name = QStringLiteral("Larkspan-Setup-%1.exe").arg(build);
  return QDir::toNativeSeparators(QDir(services_.temporaryFolder()).filePath(name));
}

QStringList DesktopUpdater::installerArguments() {
  return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
          QStringLiteral("/UPDATE")};
}

// The release and the callback are taken by value because a coroutine outlives the call expression
// that started it, and references to temporaries would dangle after the first suspension.
QCoro::Task<QString> DesktopUpdater::download(DesktopRelease release, ProgressCallback progress) {
  using Code = DesktopUpdateFailure::Code;
  const QString path = installerFile(release.build);
  // The bytes go to a hidden temporary file next to the target; only a verified one is renamed into place,
  // and an unverified one is removed with the QSaveFile.
  auto file = std::make_unique<QSaveFile>(path);
  // With the fallback on, QSaveFile could write straight to the target when it cannot create its
  // temporary file, leaving unverified bytes under the final name. With it off, open() fails
  // instead.
  file->setDirectWriteFallback(false);
  if (!file->open(QIODevice::WriteOnly)) {
    throw DesktopUpdateFailure(Code::fileSystem, QStringLiteral("The update could not be saved."));
  }
  Sha256 hash;
  qint64 length = 0;
  qint64 received = 0;
  bool writeFailed = false;

  QNetworkRequest request(release.url);
  auto network = services_.network;
  // The callbacks capture locals by reference. Those live in the coroutine frame, which stays in
  // place until the awaited exchange is over.
  std::function<bool(int, qint64)> onHeaders = [&](int status, qint64 contentLength) {
    // Zero stands for an unknown length, and then no progress is reported at all.
    length = contentLength > 0 ? contentLength : 0;
    if (status == 200 && length > 0 && progress)
      progress(0.0);
    return status == 200;
  };
  std::function<bool(const QByteArray&)> onChunk = [&](const QByteArray& chunk) {
    hash.add(chunk);
    if (file->write(chunk) != chunk.size()) {
      writeFailed = true;
      return false;
    }
    received += chunk.size();
    // With 50 of 200 bytes received this reports 0.25. The cap keeps the fraction in range if more
    // bytes arrive than were announced.
    if (length > 0 && progress)
      progress(std::min(1.0, double(received) / double(length)));
    return true;
  };
  auto cancel = std::make_shared<fb::http::StreamCancel>();
  // Shared with cancelDownload(), which reaches the running transfer through this member.
  downloading_ = cancel;
  auto exchange =
      fb::http::receive(*network, request, std::move(onHeaders), std::move(onChunk),
                        fb::http::StreamLimits{services_.stallTimeout, services_.maxInstallerBytes,
                                               services_.minimumBytesPerSecond, services_.rateWindow},
                        cancel);
  const fb::http::StreamResponse reply = co_await std::move(exchange);
  // Cleared only if it is still this download's token, so a download started in the meantime stays
  // cancellable.
  if (downloading_ == cancel)
    downloading_.reset();

  // The causes known on this side are tested first. A cancelled transfer, or one that onChunk
  // stopped after a failed write, can also look incomplete and would otherwise be reported as an
  // http failure.
  if (cancel->isCancelled())
    throw DesktopUpdateFailure(Code::cancelled, QStringLiteral("The download was cancelled."));
  if (writeFailed)
    throw DesktopUpdateFailure(Code::fileSystem, QStringLiteral("The update could not be saved."));
  if (reply.tooLarge)
    throw DesktopUpdateFailure(Code::tooLarge, QString::fromLatin1(kUpdateNotDownloaded));
  if (reply.stalled)
    throw DesktopUpdateFailure(Code::stalled, QString::fromLatin1(kUpdateNotDownloaded));
  if (!reply.complete())
    throw DesktopUpdateFailure(Code::http, QString::fromLatin1(kUpdateNotDownloaded));
  if (hash.hex() != release.sha256)
    throw DesktopUpdateFailure(Code::checksum, QString::fromLatin1(kUpdateChecksumMismatch));
  // commit() flushes to disk and replaces a file of the same name.
  if (!file->commit())
    throw DesktopUpdateFailure(Code::fileSystem, QStringLiteral("The update could not be saved."));
  co_return path;
}

// Only signals the transfer and does nothing when none is registered. The waiting download() then
// throws the cancelled failure itself.
void DesktopUpdater::cancelDownload() {
  if (downloading_)
    downloading_->cancel();
}

QCoro::Task<> DesktopUpdater::install(QString file) {
  // The feed is unsigned, so its digest only proves the download matches the feed: the signature decides.
  if (!installerMayRun(services_.verifier->verify(file), config_.publisher)) {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::untrusted,
                               QStringLiteral("The update is not signed by its publisher."));
  }
  co_await runInstaller(file);
}

// The installer is started detached so that it keeps running after this program quits.
QCoro::Task<> DesktopUpdater::runInstaller(QString path) {
  if (!services_.startDetached(path, installerArguments())) {
    throw DesktopUpdateFailure(DesktopUpdateFailure::Code::notStarted,
                               QStringLiteral("The installer could not be started."));
  }
  co_return;
}

// DesktopUpdates

DesktopUpdateState DesktopUpdates::build() {
  // Both timer callbacks capture this, so they must not fire after the notifier is disposed.
  ref().onDispose([this] {
    first_.cancel();
    periodic_.cancel();
  });
  // Right after the build, in a turn of its own: the bar that first reads this follows the first page.
  first_ =
      ref().scheduler().schedule(QString::fromLatin1(kTimerName), base::Duration(0), [this] { check(); });
  scheduleNext();
  return DesktopUpdateState{};
}

// Each firing arms the next one before it checks, so the rhythm does not depend on how long a
// check takes or how it ends.
void DesktopUpdates::scheduleNext() {
  periodic_ = ref().scheduler().schedule(QString::fromLatin1(kTimerName),
                                         std::chrono::duration_cast<base::Duration>(kInterval), [this] {
                                           scheduleNext();
                                           check();
                                         });
}

// Does nothing during a download or an installation, whose state it would otherwise replace with
// checking.
QCoro::Task<> DesktopUpdates::check() {
  if (!isLive())
    co_return;
  const DesktopUpdateStatus status = state().status;
  if (status == DesktopUpdateStatus::downloading || status == DesktopUpdateStatus::installing)
    co_return;
  // Numbers the attempt. If a check numbered 5 is still waiting when another takes 6, the answer
  // to 5 no longer matches generation_ and is dropped.
  const std::uint64_t generation = ++generation_;
  // Carried through the checking state, so the earlier offer is not lost while the feed is being
  // read.
  const std::optional<DesktopRelease> kept = state().release;
  setState({DesktopUpdateStatus::checking, kept, std::nullopt});
  auto updater = ref().read(desktopUpdaterProvider);
  auto live = liveness();

  std::optional<DesktopRelease> found;
  bool failed = false;
  try {
    found = co_await updater->check();
  } catch (const DesktopUpdateFailure&) {
    failed = true;
  }
  if (!live)
    co_return;
  // A later check, or an install, has taken over: this result is stale.
  if (generation != generation_ || state().status != DesktopUpdateStatus::checking)
    co_return;
  // A failed check says nothing about an earlier offer, so that offer comes back; without one the
  // state becomes failed. A successful check that finds nothing withdraws the offer.
  if (failed) {
    if (kept)
      setState({DesktopUpdateStatus::available, kept, std::nullopt});
    else
      setState({DesktopUpdateStatus::failed, std::nullopt, std::nullopt});
  } else if (found) {
    setState({DesktopUpdateStatus::available, found, std::nullopt});
  } else {
    setState({DesktopUpdateStatus::upToDate, std::nullopt, std::nullopt});
  }
}

QCoro::Task<> DesktopUpdates::install() {
  if (!isLive())
    co_return;
  const DesktopUpdateState current = state();
  // A failed state that still carries a release comes from an earlier install attempt and may be
  // retried. One left by a failed check has no release and stops here.
  if (!current.release ||
      (current.status != DesktopUpdateStatus::available && current.status != DesktopUpdateStatus::failed))
    co_return;
  const DesktopRelease release = *current.release;
  ++generation_;
  // The progress stays unknown until the reply tells the length.
  setState({DesktopUpdateStatus::downloading, release, std::nullopt});
  auto updater = ref().read(desktopUpdaterProvider);
  auto live = liveness();

  try {
    // The callback holds its own copy of the release and tests live, so progress that arrives
    // after disposal does not touch the state.
    DesktopUpdater::ProgressCallback onProgress = [this, live, release](double fraction) {
      if (live)
        setState({DesktopUpdateStatus::downloading, release, fraction});
    };
    auto downloading = updater->download(release, std::move(onProgress));
    const QString file = co_await std::move(downloading);
    // If the notifier was disposed during the download, the finished file is neither installed nor
    // followed by a quit.
    if (!live)
      co_return;
    setState({DesktopUpdateStatus::installing, release, std::nullopt});
    auto starting = updater->install(file);
    co_await std::move(starting);
    if (!live)
      co_return;
    // Reached only after the installer has started, since a refused signature or a failed start
    // throws and leaves the program running. The status stays at installing, which keeps check()
    // from starting again before the exit.
    ref().read(desktopWindowProvider)->quit();
  } catch (const DesktopUpdateFailure& failure) {
    if (live) {
      // Cancelling leads back to the plain offer and other failures to failed. Both keep the
      // release, so install() can be called again.
      setState({failure.code() == DesktopUpdateFailure::Code::cancelled ? DesktopUpdateStatus::available
                                                                        : DesktopUpdateStatus::failed,
                release, std::nullopt});
    }
  }
}

// Leaves the state alone: the status changes when the cancelled failure reaches the handler in
// install().
void DesktopUpdates::cancelDownload() {
  if (isLive() && state().status == DesktopUpdateStatus::downloading)
    ref().read(desktopUpdaterProvider)->cancelDownload();
}

}  // namespace larkspan
