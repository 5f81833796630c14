// scripts/backend as a developer and the fixture use it: a second start, wipe, the bootstrap, and starts
// that must fail (a port in use, an emulator that dies) without hanging or leaving processes behind.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/integration/backend/backend_test_support.h"

namespace larkspan::testing {
namespace {

// A missing or unreadable file comes back as an empty array, just like an empty file, so a
// before-and-after comparison needs its own check that the first read found something.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Read from the environment at each call. An unset variable gives an empty string, and the paths
// built on it would then start at the root.
QString stateDir() {
  return qEnvironmentVariable("LARKSPAN_BACKEND_STATE");
}

class BackendControlTest : public BackendTest {
 protected:
  // Asks with the owner's headers instead of a user's token, so any account can be looked up. The
  // query holds an array under "localId" or "email"; when nothing matches, the reply has no
  // "users" key, which the wipe test relies on.
  HttpReply lookupAccounts(const QJsonObject& query) {
    return run(backend.postJson(
        backend.authUrl(QString("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:lookup")
                            .arg(backend.projectId())),
        query, LocalBackend::owner()));
  }
};

TEST_F(BackendControlTest, SecondStartReportsTheRunningSuiteAndStartsNothing) {
  // The raw bytes are kept, so the comparison after the second start also catches a record
  // rewritten with other process ids.
  const QByteArray pidsBefore = readFile(stateDir() + "/run/pids.json");
  ASSERT_FALSE(pidsBefore.isEmpty()) << "the fixture's instance records no processes";

  const ScriptRun second = backend.runScript({"start"});

  EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
  EXPECT_TRUE(second.output.contains("already running")) << second.output.toStdString();
  EXPECT_EQ(readFile(stateDir() + "/run/pids.json"), pidsBefore);
  // An unchanged record alone would not show that the running suite survived the second start; a
  // served call does.
  EXPECT_EQ(run(backend.call("ping", QJsonObject{})).status, 200);
}

TEST_F(BackendControlTest, WipeEmptiesAccountsDocumentsAndObjects) {
  const Account account = run(backend.signUp("someone@larkspan.test", "correct-horse-7"));
  ASSERT_FALSE(account.uid.isEmpty());
  const QUrl document = backend.documentUrl("users/" + account.uid);
  // A PATCH to a path without a document creates it, so one request is enough to give the wipe
  // something to remove.
  ASSERT_EQ(
      run(backend.send({.method = "PATCH",
                        .url = document,
                        .headers = {{"Authorization", "Bearer owner"}, {"Content-Type", "application/json"}},
                        .body = R"({"fields":{"displayName":{"stringValue":"Someone"}}})"}))
          .status,
      200);
  // The upload takes two requests: the first declares a length of 1 byte and is answered with the
  // address for the data, the second sends that data.
  Headers upload = LocalBackend::owner();
  upload = upload + Headers{{"X-Goog-Upload-Protocol", "resumable"},
                            {"X-Goog-Upload-Command", "start"},
                            {"X-Goog-Upload-Header-Content-Length", "1"},
                            {"Content-Type", "application/json"}};
  const HttpReply started = run(backend.send(
      {.method = "POST", .url = backend.storageUploadUrl("users/x/a.bin"), .headers = upload, .body = "{}"}));
  Headers chunk = LocalBackend::owner();
  // The single chunk begins at offset 0 and also finalizes; its one byte "x" matches the length
  // declared at the start.
  chunk = chunk + Headers{{"X-Goog-Upload-Command", "upload, finalize"}, {"X-Goog-Upload-Offset", "0"}};
  ASSERT_EQ(run(backend.send({.method = "POST",
                              .url = QUrl(QString::fromUtf8(started.header("x-goog-upload-url"))),
                              .headers = chunk,
                              .body = "x"}))
                .status,
            200);

  // Runs the script's own wipe command, where SetUp goes through backend.wipe(); the account,
  // document and object made above must all be gone afterwards.
  const ScriptRun wipe = backend.runScript({"wipe"});

  ASSERT_EQ(wipe.exitCode, 0) << wipe.output.toStdString();
  EXPECT_FALSE(lookupAccounts({{"localId", QJsonArray{account.uid}}}).json().contains("users"));
  // Asked as owner, so that 404 means the document is absent and cannot be confused with access
  // denied by rules.
  EXPECT_EQ(run(backend.send({.url = document, .headers = LocalBackend::owner()})).status, 404);
  EXPECT_EQ(
      run(backend.send({.url = backend.storageObjectUrl("users/x/a.bin"), .headers = LocalBackend::owner()}))
          .status,
      404);
}

TEST_F(BackendControlTest, BootstrapMakesOneAdministratorMemberAndKeepsIt) {
  const ScriptRun first = backend.runScript({"bootstrap"});
  ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();
  const QString recordPath = stateDir() + "/bootstrap/admin.json";
  // Kept as raw bytes as well as parsed: the second bootstrap below must leave exactly these
  // bytes.
  const QByteArray record = readFile(recordPath);
  const QJsonObject admin = QJsonDocument::fromJson(record).object();
  const QString password = admin.value("password").toString();

  // The secret is kept for its owner only and never written to a log.
  EXPECT_EQ(QFileInfo(recordPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
            0);
  EXPECT_GE(password.size(), 20);
  EXPECT_FALSE(first.output.contains(password));
  // Anchored at both ends with a fixed token length, so padding, a query or a further path segment
  // after the token fails the match.
  EXPECT_TRUE(QRegularExpression("^https://[^/]+/invite/[A-Za-z0-9_-]{43}$")
                  .match(admin.value("inviteLink").toString())
                  .hasMatch())
      << admin.value("inviteLink").toString().toStdString();

  // The administrator signs in with the generated password and is a member with the admin flag.
  QUrl signIn = backend.authUrl("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
  signIn.setQuery("key=local");
  const HttpReply session = run(backend.postJson(
      signIn,
      QJsonObject{{"email", admin.value("email")}, {"password", password}, {"returnSecureToken", true}}));
  ASSERT_EQ(session.status, 200) << session.body.toStdString();
  const QString uid = session.json().value("localId").toString();
  EXPECT_EQ(uid, admin.value("uid").toString());
  // A lookup without users does not crash here: each missing step yields an undefined or empty
  // value, and toBool() turns that into false, which fails the expectation.
  EXPECT_TRUE(lookupAccounts({{"localId", QJsonArray{uid}}})
                  .json()
                  .value("users")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("emailVerified")
                  .toBool());
  // Firestore's REST replies wrap each field in an object named after its type, so a flag is read
  // as isAdmin, then booleanValue, and a time as joinedAt, then timestampValue.
  const QJsonObject account =
      run(backend.send({.url = backend.documentUrl("users/" + uid + "/private/account"),
                        .headers = LocalBackend::owner()}))
          .json()
          .value("fields")
          .toObject();
  EXPECT_TRUE(account.value("joinedAt").toObject().contains("timestampValue"));
  EXPECT_EQ(account.value("isAdmin").toObject().value("booleanValue"), QJsonValue(true));
  const QString linkId = admin.value("inviteLinkId").toString();
  const QJsonObject link =
      run(backend.send({.url = backend.documentUrl("users/" + uid + "/inviteLinks/" + linkId),
                        .headers = LocalBackend::owner()}))
          .json()
          .value("fields")
          .toObject();
  // Ties the link in the local record to the stored one: the token in the document must be the end
  // of the recorded address.
  EXPECT_TRUE(admin.value("inviteLink")
                  .toString()
                  .endsWith(link.value("token").toObject().value("stringValue").toString()));

  // Repeating the bootstrap counts as success, but must not generate a new password or link, hence
  // the byte comparison of the record.
  const ScriptRun again = backend.runScript({"bootstrap"});

  EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
  EXPECT_TRUE(again.output.contains("exists")) << again.output.toStdString();
  EXPECT_EQ(readFile(recordPath), record);
  // Looked up by email, because a lookup by the first uid could not reveal a second account made
  // under another one.
  EXPECT_EQ(
      lookupAccounts({{"email", QJsonArray{admin.value("email")}}}).json().value("users").toArray().size(),
      1);
}

// An instance of its own, on ports above the fixture's, for starts that must fail.
class FailingStartTest : public BackendTest {
 protected:
  // The base setup runs first, since the configuration derived here starts from the fixture's.
  // Only the ports and the state folder differ, so a failing start can run beside the live suite.
  void SetUp() override {
    BackendTest::SetUp();
    QJsonObject config = backend.config();
    QJsonObject ports = config.value("ports").toObject();
    // Ports are handed out consecutively in key order: with the hub at 5000, the first name gets
    // 5016, the second 5017 and so on.
    const int base = backend.port("hub") + 16;
    int offset = 0;
    for (const QString& name : ports.keys())
      ports[name] = base + offset++;
    // `ports` is a copy of the nested object, so the new numbers count only once it is put back.
    config["ports"] = ports;
    config_ = config;
    state_ = stateDir() + "-failing";
    // Clears what an aborted earlier run may have left; otherwise an old run/pids.json would spoil
    // the checks that a failed start records none.
    QDir(state_).removeRecursively();
    QDir().mkpath(state_);
  }

  // Runs even after a failed ASSERT in the test body, so the folder with its configuration does
  // not outlive the test.
  void TearDown() override { QDir(state_).removeRecursively(); }

  // Writes config_ as it is now, so a test must make its changes before calling this. A repeated
  // call overwrites the file, and the file is closed on return, before the script reads it. EXPECT
  // is used because ASSERT cannot stand in a function that returns a value.
  QString writeConfig() {
    const QString path = state_ + "/config.json";
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(config_).toJson());
    return path;
  }

  // Tries to listen on each configured loopback port and gives up at the first one taken. Each
  // probe is destroyed at the end of its turn, which releases the port again.
  bool allPortsFree() {
    for (const QJsonValue port : config_.value("ports").toObject()) {
      QTcpServer probe;
      if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port.toInt())))
        return false;
    }
    return true;
  }

  QJsonObject config_;
  QString state_;
};

TEST_F(FailingStartTest, PortInUseFailsWithAClearMessage) {
  // Holds the storage port until the test ends, so it is occupied for the whole run of the script.
  QTcpServer squatter;
  const int storagePort = config_.value("ports").toObject().value("storage").toInt();
  ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(storagePort)));

  const ScriptRun start = backend.runScript({"start"}, std::chrono::seconds(60), writeConfig(), state_);

  EXPECT_EQ(start.exitCode, 1) << start.output.toStdString();
  EXPECT_TRUE(start.output.contains(QString("port in use: storage 127.0.0.1:%1").arg(storagePort)))
      << start.output.toStdString();
  EXPECT_FALSE(QFile::exists(state_ + "/run/pids.json"));
}

TEST_F(FailingStartTest, EmulatorThatDiesFailsTheStartInsteadOfHanging) {
  // Java itself starts (firebase-tools checks its version first), but the Firestore emulator runs out of
  // class space while loading and dies: a crash after the suite has begun to come up.
  config_["firestoreJavaOptions"] = "-XX:MaxMetaspaceSize=12m";
  // The start limit of 90 s lies above the 60 s allowed below, so a start that merely ran into its
  // limit fails the test; only a death noticed as such passes.
  config_["timeouts"] = QJsonObject{{"startSeconds", 90}, {"stopSeconds", 10}};

  QElapsedTimer clock;
  clock.start();
  // The 120 s given here exceed the script's own 90 + 10 s, leaving it time to report and clean up
  // by itself.
  const ScriptRun start = backend.runScript({"start"}, std::chrono::seconds(120), writeConfig(), state_);

  EXPECT_EQ(start.exitCode, 1) << start.output.toStdString();
  EXPECT_TRUE(start.output.contains("before the suite was ready")) << start.output.toStdString();
  EXPECT_LT(clock.elapsed(), 60000) << "the failure was noticed only by the time limit";
  EXPECT_FALSE(QFile::exists(state_ + "/run/pids.json"));
  EXPECT_TRUE(allPortsFree()) << "processes of the failed start still listen";
}

// Sets an environment variable for the scope (the script inherits the test's environment); null unsets it.
class ScopedEnv {
 public:
  // Whether the variable existed is noted separately, so that unset and set-but-empty are restored
  // differently. Only the pointer to the name is kept, so the name must outlive the object; string
  // literals do.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    // Null and empty differ: QByteArray() removes the variable, while an empty but non-null array
    // would set it to nothing.
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  // A copy would restore the old value a second time, at the end of another scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// The Functions emulator's worker sockets live in the suite's temporary folder; a folder whose socket paths
// pass the kernel's limit, or one that is not private, is refused before anything starts.
TEST_F(FailingStartTest, UnusableTemporaryFolderIsRefusedBeforeAnythingStarts) {
  // The 120 letters alone already pass the 108 bytes that Linux allows for a Unix socket path.
  const QString longFolder = state_ + "/" + QString(120, 'd');
  QTemporaryDir shortFolder("/tmp/lks-XXXXXX");  // short, so that only the squatted folder is wrong
  const QString squatted = shortFolder.path();
  QDir().mkpath(longFolder);
  QDir().mkpath(squatted + QString("/larkspan-%1").arg(geteuid()));
  // mkpath is subject to the umask, so the mode is set explicitly to make the folder open to
  // everybody.
  ASSERT_EQ(chmod(QFile::encodeName(squatted + QString("/larkspan-%1").arg(geteuid())).constData(), 0777), 0);
  struct Case {
    QString tmpdir;
    const char* reason;
  };
  for (const Case& c :
       {Case{longFolder, "limit of a Unix socket path"}, Case{squatted, "only you may enter"}}) {
    SCOPED_TRACE(c.reason);
    // With this one unset, TMPDIR is the only one of the two variables that can name the folder.
    // Both are restored at the end of each turn, before the next case.
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv tmp("TMPDIR", QFile::encodeName(c.tmpdir));
    QElapsedTimer clock;
    clock.start();
    const ScriptRun start = backend.runScript({"start"}, std::chrono::seconds(60), writeConfig(), state_);
    EXPECT_EQ(start.exitCode, 1) << start.output.toStdString();
    EXPECT_TRUE(start.output.contains(c.reason)) << start.output.toStdString();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(QFile::exists(state_ + "/run/pids.json"));
    EXPECT_TRUE(allPortsFree());
  }
}

// The process ids whose command line holds every one of `words`.
QList<pid_t> processesWith(const QStringList& words) {
  QList<pid_t> found;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool number = false;
    // /proc also lists names such as "self"; whatever is not a number is skipped.
    const pid_t pid = entry.toInt(&number);
    if (!number)
      continue;
    // The kernel separates arguments with null bytes; spaces make the line searchable as text. A
    // process that ended since the listing reads as empty and matches no non-empty word.
    const QByteArray command = readFile("/proc/" + entry + "/cmdline").replace('\0', ' ');
    if (std::all_of(words.begin(), words.end(),
                    [&](const QString& w) { return command.contains(w.toUtf8()); }))
      found.append(pid);
  }
  return found;
}

// A part that answered and then fails while the rest comes up fails the start, named, within the time limit.
TEST_F(FailingStartTest, PartThatFailsAfterItsFirstAnswerFailsTheStart) {
  config_["timeouts"] = QJsonObject{{"startSeconds", 60}, {"stopSeconds", 10}};
  const QString configFile = writeConfig();
  const QString firestorePort = QString::number(config_.value("ports").toObject().value("firestore").toInt());

  // Started directly instead of through runScript, because the test has to step in while the
  // script is still running.
  QProcess script;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LARKSPAN_BACKEND_CONFIG", configFile);
  environment.insert("LARKSPAN_BACKEND_STATE", state_);
  script.setProcessEnvironment(environment);
  // Both output streams are merged, so the message is found whichever one it is written to.
  script.setProcessChannelMode(QProcess::MergedChannels);
  QElapsedTimer clock;
  clock.start();
  script.start(qEnvironmentVariable("LARKSPAN_BACKEND_SCRIPT"), {"start"});
  ASSERT_TRUE(script.waitForStarted());

  // Once Firestore answers, its emulator dies; firebase-tools itself goes on starting the other parts.
  QList<pid_t> firestore;
  // 50 s stay below the script's start limit of 60 s, so the wait ends before the script would
  // give up by itself.
  QDeadlineTimer until(50000);
  while (!until.hasExpired() && firestore.isEmpty()) {
    QThread::msleep(200);
    QTcpServer probe;
    // A successful listen means nobody holds the port yet; only a refused one leads on to the
    // process search.
    if (probe.listen(QHostAddress::LocalHost, quint16(firestorePort.toInt())))
      continue;  // not listening yet
    // The port among the words singles out this instance; the fixture's own Firestore runs on
    // another port and must not be killed. An empty result leads to another turn.
    firestore = processesWith({"cloud-firestore", "--port", firestorePort});
  }
  ASSERT_FALSE(firestore.isEmpty()) << "the Firestore emulator never came up";
  // Gives the script time to see Firestore's first answer; the message expected below speaks of a
  // part that answered and then stopped.
  QThread::sleep(2);
  for (pid_t pid : firestore)
    kill(pid, SIGKILL);

  // Well beyond the 60 + 10 s configured for start and stop, so the script can end by itself even
  // in the slowest expected case.
  ASSERT_TRUE(script.waitForFinished(120000));
  const QString output = QString::fromUtf8(script.readAll());
  EXPECT_EQ(script.exitCode(), 1) << output.toStdString();
  EXPECT_TRUE(QRegularExpression(R"(firestore answered at [\d.]+ s and then stopped answering)")
                  .match(output)
                  .hasMatch())
      << output.toStdString();
  // Counted from the script's launch: 60 s to start and 10 s to stop make 70, which leaves 20 s of
  // slack.
  EXPECT_LT(clock.elapsed(), 90000) << "the failure outlasted the time limit";
  EXPECT_FALSE(QFile::exists(state_ + "/run/pids.json"));
  EXPECT_TRUE(allPortsFree()) << "processes of the failed start still listen";
}

}  // namespace
}  // namespace larkspan::testing
