#include "devserver/devserver.h"

#include "devserver/devserver_control.h"
#include "devserver/devserver_files.h"
#include "devserver/devserver_gate.h"
#include "devserver/devserver_log.h"
#include "devserver/devserver_pages.h"
#include "devserver/devserver_reply.h"
#include "devserver/devserver_tls.h"
#include "devserver/devserver_tts.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocketServer>

#include <sodium.h>

namespace orvela::devserver {

namespace {
using json = nlohmann::ordered_json;

constexpr qsizetype kJsonBodyLimit = 64 * 1024;
constexpr qsizetype kObjectLimit = 32 * 1024 * 1024;
constexpr qsizetype kEnvelopeLimit = 20 * 1024 * 1024;
constexpr qint64 kPresignLifetimeSeconds = 15 * 60;

const QRegularExpression kPhonePattern(QStringLiteral("^1\\d{10}$"));
const QRegularExpression kEnvelopePath(QStringLiteral("^/api/([^/]+)/envelope/$"));
const QRegularExpression kObjectKeyPattern(QStringLiteral("^diagnostics/\\d+/[0-9a-f]{32}\\.json$"));
const QRegularExpression kAvatarPath(QStringLiteral("^/avatars/(\\d+)\\.png$"));

// The JSON object of a request body, or the answer that refuses it.
std::variant<nlohmann::json, Reply> jsonBody(const QHttpServerRequest& request) {
    if (requestMediaType(request) != "application/json")
        return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                            QStringLiteral("请求内容须为 JSON"));
    if (!jsonNestingWithin(request.body(), kMaxJsonDepth))
        return Reply::error(400, QStringLiteral("MALFORMED_JSON"), QStringLiteral("请求内容嵌套过深"));
    auto body = nlohmann::json::parse(request.body().toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return Reply::error(400, QStringLiteral("MALFORMED_JSON"),
                            QStringLiteral("请求内容不是有效的 JSON 对象"));
    return body;
}

std::optional<QString> text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

json timeOrNull(const std::optional<QDateTime>& time) {
    if (!time)
        return nullptr;
    return isoTime(*time).toStdString();
}

QByteArray signObject(const QByteArray& key, const QString& objectKey, const QString& contentType,
                      qint64 expires) {
    const QByteArray message =
        "PUT\n" + objectKey.toUtf8() + '\n' + contentType.toUtf8() + '\n' + QByteArray::number(expires);
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex();
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

Reply unauthenticated() {
    return Reply::error(401, QStringLiteral("NOT_AUTHENTICATED"), QStringLiteral("登录已失效，请重新登录"));
}

// The signed-in account of a request, or the answer that refuses it: 401 for a missing, unknown
// or revoked token, 403 for a suspended user.
std::variant<Account*, Reply> signedIn(AccountRegistry& accounts, const QHttpServerRequest& request) {
    Account* account = accounts.authenticate(requestHeader(request, "authorization"));
    if (!account)
        return unauthenticated();
    if (account->forbidden)
        return Reply::error(403, QStringLiteral("PERMISSION_DENIED"), QStringLiteral("帐号已被停用"));
    return account;
}
}  // namespace

QString builtClientVersion() {
    return QStringLiteral(ORVELA_CLIENT_VERSION);
}

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

DevServer::~DevServer() {
    // Sessions first: they refer to the accounts, the clock and the voice.
    chat_.reset();
}

quint16 DevServer::port() const {
    return gate_ ? gate_->port() : 0;
}
quint16 DevServer::controlPort() const {
    return controlPortNumber_;
}
QString DevServer::baseUrl() const {
    return QStringLiteral("https://localhost:%1").arg(port());
}
QString DevServer::controlUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(controlPort());
}
QByteArray DevServer::controlAuthorization() const {
    return "Bearer " + controlSecret_.toLatin1();
}
QString DevServer::crashReportDsn() const {
    return QStringLiteral("https://%1@localhost:%2/%3")
        .arg(options_.crashReportKey)
        .arg(port())
        .arg(options_.crashReportProject);
}
QString DevServer::caCertificateFile() const {
    return caCertificateFile_;
}
QString DevServer::clientConfigFile() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("client-config.json"));
}
QString DevServer::storageFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("storage"));
}
QString DevServer::crashReportFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("crash-reports"));
}
QString DevServer::boardFolder() const {
    return QDir(options_.dataDir).absoluteFilePath(QStringLiteral("boards"));
}

bool DevServer::start(QString& error) {
    if (options_.dataDir.isEmpty()) {
        error = QStringLiteral("no data folder given");
        return false;
    }
    if (!lockDataFolder(error))
        return false;
    // Stale state of an earlier run must not make a script think this one is listening.
    QFile::remove(clientConfigFile());
    QFile::remove(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("devserver.json")));
    if (QStandardPaths::findExecutable(options_.espeakProgram).isEmpty() &&
        !QFileInfo(options_.espeakProgram).isExecutable())
        logError(QStringLiteral("Cannot find the speech synthesiser \"%1\": the pupil will answer with an "
                                "error instead of speech. Install it with: sudo apt install espeak-ng")
                     .arg(options_.espeakProgram));
    const auto material = ensureTlsMaterial(options_.dataDir, error);
    if (!material)
        return false;
    caCertificateFile_ = material->caCertificateFile;
    const auto ssl = serverSslConfiguration(*material, error);
    if (!ssl)
        return false;
    updates_ = UpdateFeed::open(options_.dataDir, options_.clientVersion, error);
    if (!updates_)
        return false;
    storageKey_.resize(32);
    QRandomGenerator::system()->generate(storageKey_.begin(), storageKey_.end());

    clock_ = std::make_unique<DevClock>();
    clock_->advance(options_.clockOffsetMs);
    tts_ = std::make_unique<Tts>(options_.espeakProgram);
    http_ = std::make_unique<QHttpServer>();
    http_->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        writeReply(std::move(responder), answer(request));
    });
    webSockets_ = std::make_unique<QWebSocketServer>(QStringLiteral("orvela-devserver"),
                                                     QWebSocketServer::NonSecureMode);
    gate_ = std::make_unique<ConnectionGate>(*http_, webSockets_.get(), [this](const RequestHead& head) {
        return chat_ ? chat_->vet(head) : UpgradeVerdict::refuse(503, {});
    });
    gate_->maxConnections = options_.maxConnections;
    // The large bodies (uploads, crash reports) are refused on their head when their sender may
    // not send them, before a byte of them is read.
    gate_->vetHead = [this](const RequestHead& head) -> std::optional<std::pair<int, QByteArray>> {
        const QString path = head.url().path();
        std::optional<Reply> refused;
        const QByteArray mediaType = head.header("content-type").split(';').first().trimmed().toLower();
        if (path.startsWith(QLatin1String("/storage/")) && head.method == "PUT")
            refused = refuseUpload(head.url(), path.mid(int(qstrlen("/storage/"))), mediaType);
        else if (const auto m = kEnvelopePath.match(path); m.hasMatch() && head.method == "POST")
            refused = refuseEnvelopeSender(head.url(), m.captured(1), head.header("x-sentry-auth"));
        if (!refused)
            return std::nullopt;
        return std::make_pair(refused->status, refused->body);
    };
    gate_->bodyLimit = [](const QString& path) -> qsizetype {
        if (path.startsWith(QLatin1String("/storage/")))
            return kObjectLimit;
        if (kEnvelopePath.match(path).hasMatch())
            return kEnvelopeLimit;
        return kJsonBodyLimit;
    };
    if (!gate_->listen(QHostAddress::LocalHost, options_.port, ssl, error)) {
        error += portHint(options_.port, "--port");
        return false;
    }

    accounts_ = std::make_unique<AccountRegistry>(*clock_, baseUrl(), options_.seedPassword);
    if (!accounts_->keepSessionsIn(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("sessions.json")),
                                   error))
        return false;
    chat_ = std::make_unique<ChatHub>(*accounts_, *clock_, *tts_, boardFolder(), options_.chat);
    crashIntake_ = std::make_unique<CrashIntake>(crashReportFolder(), options_.crashReports);
    // The names a client on this machine may give the service (it listens on 127.0.0.1).
    chat_->setAllowedOrigins({baseUrl(), QStringLiteral("https://127.0.0.1:%1").arg(port()),
                              QStringLiteral("https://[::1]:%1").arg(port())});
    chat_->attach(*webSockets_);

    // A new secret at every start: only who can read devserver.json may script the service.
    controlSecret_ = randomToken() + randomToken();
    control_ = std::make_unique<ControlApi>(*this, controlSecret_);
    control_->maxConnections = options_.maxControlConnections;
    controlPortNumber_ = control_->listen(options_.controlPort, error);
    if (controlPortNumber_ == 0) {
        error += portHint(options_.controlPort, "--control-port");
        return false;
    }
    if (!writeStateFiles(error))
        return false;

    logLine(QStringLiteral("Orvela local lesson service on %1 (HTTPS and WSS)").arg(baseUrl()));
    logLine(QStringLiteral("Control API on %1").arg(controlUrl()));
    logLine(QStringLiteral("CA certificate: %1").arg(caCertificateFile_));
    logLine(QStringLiteral("Update signing public key (Ed25519): %1 (%2)")
                .arg(updates_->publicKeyBase64(), updates_->publicKeyFile()));
    logLine(QStringLiteral("Client configuration: %1").arg(clientConfigFile()));
    return true;
}

bool DevServer::lockDataFolder(QString& error) {
    QDir dir(options_.dataDir);
    if (!dir.exists()) {
        // A new data folder will hold keys, tokens and children's boards: its owner's alone.
        if (!dir.mkpath(QStringLiteral(".")) ||
            !QFile::setPermissions(dir.absolutePath(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            error = QStringLiteral("cannot create the data folder %1").arg(dir.absolutePath());
            return false;
        }
    }
    lock_ = std::make_unique<QLockFile>(dir.absoluteFilePath(QStringLiteral("devserver.lock")));
    // Held as long as the service runs; a lock left by a process that is gone is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return true;
    if (lock_->error() != QLockFile::LockFailedError) {
        error = QStringLiteral("cannot lock the data folder %1 (is it writable?)").arg(dir.absolutePath());
        return false;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    lock_->getLockInfo(&pid, &host, &application);
    QFile stateFile(dir.absoluteFilePath(QStringLiteral("devserver.json")));
    json state;
    if (stateFile.open(QIODevice::ReadOnly))
        state = json::parse(stateFile.readAll().toStdString(), nullptr, false);
    const auto portOf = [&state](const char* key) {
        return state.is_object() && state.contains(key) && state[key].is_number_integer()
                   ? QString::number(state[key].get<int>())
                   : QStringLiteral("(not yet known)");
    };
    error = QStringLiteral(
                "another orvela-devserver (process %1) already runs with the data folder %2, on port %3 "
                "(HTTPS and WSS) and control port %4. It was left alone: use it, stop it first, or "
                "start this one with another --data folder.")
                .arg(pid)
                .arg(dir.absolutePath(), portOf("port"), portOf("controlPort"));
    lock_.reset();
    return false;
}

QString DevServer::portHint(quint16 port, const char* option) {
    return QStringLiteral(
               ". Port %1 is in use or not allowed (another orvela-devserver?): stop what uses it, or "
               "choose another with %2 (0 picks a free port).")
        .arg(port)
        .arg(QLatin1String(option));
}

bool DevServer::writeStateFiles(QString& error) {
    const auto write = [&error](const QString& path, const json& content) {
        return writeOwnerOnly(path, QByteArray::fromStdString(content.dump(2)) + '\n', error);
    };
    const json state = {
        {"pid", QCoreApplication::applicationPid()},
        {"port", port()},
        {"controlPort", controlPort()},
        {"serviceBaseUrl", baseUrl().toStdString()},
        {"controlUrl", controlUrl().toStdString()},
        {"controlSecret", controlSecret_.toStdString()},
        {"crashReportDsn", crashReportDsn().toStdString()},
        {"caCertificateFile", caCertificateFile_.toStdString()},
        {"updatePublicKey", updates_->publicKeyBase64().toStdString()},
        {"updatePublicKeyFile", updates_->publicKeyFile().toStdString()},
    };
    // The state first: a script that sees the client configuration may read the state at once.
    return write(QDir(options_.dataDir).absoluteFilePath(QStringLiteral("devserver.json")), state) &&
           write(clientConfigFile(), json{{"serviceBaseUrl", baseUrl().toStdString()},
                                          {"crashReportDsn", crashReportDsn().toStdString()},
                                          {"extraCaCertificateFile", caCertificateFile_.toStdString()}});
}

Reply DevServer::answer(const QHttpServerRequest& request) {
    using Method = QHttpServerRequest::Method;
    const QString path = request.url().path();
    const Method method = request.method();
    const auto only = [&](std::initializer_list<Method> allowed, const QByteArray& allowHeader,
                          auto&& handler) -> Reply {
        if (std::find(allowed.begin(), allowed.end(), method) != allowed.end())
            return handler();
        Reply reply =
            Reply::error(405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("不支持该请求方法"));
        reply.headers.emplace_back("Allow", allowHeader);
        return reply;
    };
    const auto page = [](QByteArray html) {
        return Reply::bytes(std::move(html), "text/html");
    };

    if (path == QLatin1String("/api/auth/otc/"))
        return only({Method::Post}, "POST", [&] { return sendCode(request); });
    if (path == QLatin1String("/api/auth/login/"))
        return only({Method::Post}, "POST", [&] { return login(request); });
    if (path == QLatin1String("/api/user/"))
        return only({Method::Get, Method::Delete}, "GET, DELETE", [&] { return user(request); });
    if (path == QLatin1String("/api/ws/chat/check/"))
        return only({Method::Get}, "GET", [&] { return chatCheck(request); });
    if (path == QLatin1String("/api/diagnostics/files/"))
        return only({Method::Post}, "POST", [&] { return presign(request); });
    if (path == QLatin1String("/api/app_version/"))
        return only({Method::Get}, "GET",
                    [&] { return Reply::bytes(updates_->versionJson(baseUrl()), "application/json"); });
    if (path == QLatin1String("/appcast-win.xml") || path == QLatin1String("/appcast.xml")) {
        const bool windows = path == QLatin1String("/appcast-win.xml");
        return only({Method::Get}, "GET", [&] {
            return Reply::bytes(updates_->appcast(baseUrl(), windows), "application/xml; charset=utf-8");
        });
    }
    if (path == QLatin1String("/terms/"))
        return only({Method::Get}, "GET", [&] { return page(termsPage()); });
    if (path == QLatin1String("/privacy/"))
        return only({Method::Get}, "GET", [&] { return page(privacyPage()); });
    if (path == QLatin1String("/app/wechat/"))
        return only({Method::Get}, "GET", [&] { return page(wechatPage()); });
    if (path == QLatin1String("/ws/chat/"))
        return Reply::error(426, QStringLiteral("UPGRADE_REQUIRED"), QStringLiteral("请使用 WebSocket 连接"));
    if (path.startsWith(QLatin1String("/downloads/"))) {
        return only({Method::Get}, "GET", [&] {
            const auto bytes = updates_->download(path.mid(int(qstrlen("/downloads/"))));
            return bytes ? Reply::bytes(*bytes, "application/octet-stream")
                         : Reply::error(404, QStringLiteral("NOT_FOUND"));
        });
    }
    if (const auto m = kAvatarPath.match(path); m.hasMatch()) {
        return only({Method::Get}, "GET", [&] {
            const Account* account = accounts_->byId(m.captured(1).toLongLong());
            return account ? Reply::bytes(avatarPng(account->backgroundColor), "image/png")
                           : Reply::error(404, QStringLiteral("NOT_FOUND"));
        });
    }
    if (path.startsWith(QLatin1String("/storage/")))
        return only({Method::Put}, "PUT",
                    [&] { return putObject(request, path.mid(int(qstrlen("/storage/")))); });
    if (const auto m = kEnvelopePath.match(path); m.hasMatch())
        return only({Method::Post}, "POST", [&] { return crashEnvelope(request, m.captured(1)); });
    logLine(QStringLiteral("No route for %1").arg(path));
    return Reply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("请求的地址不存在"));
}

Reply DevServer::sendCode(const QHttpServerRequest& request) {
    auto body = jsonBody(request);
    if (auto* refused = std::get_if<Reply>(&body))
        return *refused;
    const auto phone = text(std::get<nlohmann::json>(body), "phone");
    if (!phone || !kPhonePattern.match(*phone).hasMatch())
        return Reply::error(400, QStringLiteral("INVALID_PHONE"), QStringLiteral("手机号格式不正确"));
    const std::optional<QString> code = accounts_->issueCode(*phone);
    if (!code)
        return Reply::error(429, QStringLiteral("TOO_MANY_ATTEMPTS"),
                            QStringLiteral("验证码请求过于频繁，请稍后再试"));
    logLine(QStringLiteral("Sign-in code for %1: %2 (valid for five minutes)").arg(*phone, *code));
    return Reply::json(json::object());
}

Reply DevServer::login(const QHttpServerRequest& request) {
    auto parsed = jsonBody(request);
    if (auto* refused = std::get_if<Reply>(&parsed))
        return *refused;
    const auto& body = std::get<nlohmann::json>(parsed);
    const QString type = text(body, "type").value_or(QString());
    Account* account = nullptr;
    if (type == QLatin1String("phone")) {
        const auto phone = text(body, "phone");
        const auto code = text(body, "code");
        if (!phone || !code)
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("请输入手机号和验证码"));
        switch (accounts_->redeemCode(*phone, *code)) {
            case AccountRegistry::CodeCheck::ok:
                break;
            case AccountRegistry::CodeCheck::wrong:
                return Reply::error(400, QStringLiteral("INVALID_CODE"),
                                    QStringLiteral("验证码错误或已过期"));
            case AccountRegistry::CodeCheck::locked:
                return Reply::error(429, QStringLiteral("TOO_MANY_ATTEMPTS"),
                                    QStringLiteral("验证码错误次数过多，请 15 分钟后再试"));
        }
        account = accounts_->byPhone(*phone);
        if (!account)
            account = &accounts_->registerPhone(*phone);
    } else if (type == QLatin1String("password")) {
        const auto phone = text(body, "phone");
        const auto password = text(body, "password");
        account = phone ? accounts_->byPhone(*phone) : nullptr;
        if (!account || !password || account->password.isEmpty() ||
            !sameBytes(password->toUtf8(), account->password.toUtf8()))
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("手机号或密码错误"));
    } else if (type == QLatin1String("huawei")) {
        const auto authorizationCode = text(body, "authorizationCode");
        const auto idToken = text(body, "idToken");
        const auto openId = text(body, "openId");
        if (!authorizationCode || authorizationCode->isEmpty() || !idToken || idToken->isEmpty() || !openId ||
            !text(body, "unionId"))
            return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS"),
                                QStringLiteral("华为帐号授权信息不完整"));
        account = accounts_->byHuaweiOpenId(*openId);
        if (!account)
            return Reply::error(400, QStringLiteral("HUAWEI_ACCOUNT_UNKNOWN"),
                                QStringLiteral("该华为帐号尚未绑定"));
    } else {
        return Reply::error(400, QStringLiteral("INVALID_CREDENTIALS_TYPE"),
                            QStringLiteral("不支持的登录方式"));
    }
    const QString token = accounts_->issueToken(account->id);
    logLine(QStringLiteral("User %1 signed in (%2)").arg(account->id).arg(type));
    return Reply::json(accounts_->authUserJson(*account, token));
}

Reply DevServer::user(const QHttpServerRequest& request) {
    const QByteArray authorization = requestHeader(request, "authorization");
    auto caller = signedIn(*accounts_, request);
    if (auto* refused = std::get_if<Reply>(&caller))
        return *refused;
    Account* account = std::get<Account*>(caller);
    if (request.method() == QHttpServerRequest::Method::Delete) {
        const qint64 id = account->id;
        chat_->closeCurrent(3000, id);
        accounts_->deleteAccount(id);
        logLine(QStringLiteral("User %1 deleted their account").arg(id));
        return Reply::empty(204);
    }
    return Reply::json(accounts_->authUserJson(*account, QString::fromLatin1(authorization.mid(6))));
}

Reply DevServer::chatCheck(const QHttpServerRequest& request) {
    auto caller = signedIn(*accounts_, request);
    if (auto* refused = std::get_if<Reply>(&caller))
        return *refused;
    Account* account = std::get<Account*>(caller);
    logLine(QStringLiteral("Lesson pre-check of user %1 (%2)")
                .arg(account->id)
                .arg(toString(account->lessonCase)));
    const QDateTime now = clock_->now();
    const bool withTokens = chat_->options().connectionTokens;
    const auto connectionToken = [&](bool trial, std::optional<qint64> scheduleId) -> json {
        if (!withTokens)
            return nullptr;
        return accounts_->issueConnectionToken(account->id, trial, scheduleId).toStdString();
    };
    const auto subjectOrNull = [](std::optional<int> subject) -> json {
        return subject ? json(*subject) : json(nullptr);
    };
    json body;
    switch (account->lessonCase) {
        case LessonCase::trialOver:
            return Reply::error(400, QStringLiteral("TRIAL_OVER"));
        case LessonCase::insufficientBalance:
            return Reply::error(400, QStringLiteral("INSUFFICIENT_BALANCE"));
        case LessonCase::noSchedule:
            return Reply::error(400, QStringLiteral("NO_SCHEDULE"));
        case LessonCase::trial:
            body = {{"isTrial", true},
                    {"connectionToken", connectionToken(true, std::nullopt)},
                    {"serverTime", isoTime(now).toStdString()},
                    {"subject", subjectOrNull(account->subject)},
                    {"scheduleId", nullptr},
                    {"lessonStartAt", nullptr},
                    {"lessonEndAt", nullptr},
                    {"boardImageSupported", takesBoardPictures(account->subject)}};
            return Reply::json(body);
        case LessonCase::scheduled:
            break;
    }
    if (!account->schedule || account->schedule->endAt <= now)
        return Reply::error(400, QStringLiteral("NO_SCHEDULE"));
    const Schedule& s = *account->schedule;
    body = {{"isTrial", false},
            {"connectionToken", connectionToken(false, s.scheduleId)},
            {"serverTime", isoTime(now).toStdString()},
            {"subject", s.subject},
            {"scheduleId", s.scheduleId},
            {"lessonStartAt", timeOrNull(s.startAt)},
            {"lessonEndAt", timeOrNull(s.endAt)},
            {"boardImageSupported", takesBoardPictures(s.subject)}};
    return Reply::json(body);
}

Reply DevServer::presign(const QHttpServerRequest& request) {
    auto caller = signedIn(*accounts_, request);
    if (auto* refused = std::get_if<Reply>(&caller))
        return *refused;
    Account* account = std::get<Account*>(caller);
    if (requestMediaType(request) != "application/x-www-form-urlencoded")
        return Reply::error(415, QStringLiteral("UNSUPPORTED_MEDIA_TYPE"),
                            QStringLiteral("请求内容须为表单"));
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(u'+', u' '));
    const QString contentType = form.queryItemValue(QStringLiteral("contentType"), QUrl::FullyDecoded);
    if (contentType != QLatin1String("application/json"))
        return Reply::error(400, QStringLiteral("UNSUPPORTED_CONTENT_TYPE"),
                            QStringLiteral("不支持的文件类型"));
    const QString objectKey = QStringLiteral("diagnostics/%1/%2.json")
                                  .arg(account->id)
                                  .arg(QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex()));
    const qint64 expires = clock_->now().toSecsSinceEpoch() + kPresignLifetimeSeconds;
    QUrl url(baseUrl() + QStringLiteral("/storage/") + objectKey);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("contentType"),
                       QString::fromLatin1(QUrl::toPercentEncoding(contentType)));
    query.addQueryItem(QStringLiteral("expires"), QString::number(expires));
    query.addQueryItem(QStringLiteral("signature"),
                       QString::fromLatin1(signObject(storageKey_, objectKey, contentType, expires)));
    url.setQuery(query);
    return Reply::json(json{{"url", url.toString(QUrl::FullyEncoded).toStdString()},
                            {"method", "PUT"},
                            {"objectKey", objectKey.toStdString()}});
}

std::optional<Reply> DevServer::refuseUpload(const QUrl& url, const QString& objectKey,
                                             const QByteArray& mediaType) const {
    if (!kObjectKeyPattern.match(objectKey).hasMatch())
        return Reply::error(404, QStringLiteral("NO_SUCH_KEY"));
    const QUrlQuery query(url);
    const QString contentType = query.queryItemValue(QStringLiteral("contentType"), QUrl::FullyDecoded);
    bool ok = false;
    const qint64 expires = query.queryItemValue(QStringLiteral("expires")).toLongLong(&ok);
    const QByteArray signature = query.queryItemValue(QStringLiteral("signature")).toLatin1();
    if (!ok || !sameBytes(signature, signObject(storageKey_, objectKey, contentType, expires)))
        return Reply::error(403, QStringLiteral("SIGNATURE_MISMATCH"), QStringLiteral("上传地址无效"));
    if (clock_->now().toSecsSinceEpoch() > expires)
        return Reply::error(403, QStringLiteral("REQUEST_EXPIRED"), QStringLiteral("上传地址已过期"));
    if (QString::fromLatin1(mediaType) != contentType)
        return Reply::error(400, QStringLiteral("CONTENT_TYPE_MISMATCH"),
                            QStringLiteral("文件类型与上传地址不符"));
    return std::nullopt;
}

std::optional<Reply> DevServer::refuseEnvelopeSender(const QUrl& url, const QString& project,
                                                     const QByteArray& sentryAuth) const {
    if (project != options_.crashReportProject)
        return Reply::error(404, QStringLiteral("PROJECT_NOT_FOUND"));
    static const QRegularExpression keyPattern(QStringLiteral("sentry_key=([^,\\s]+)"));
    QString key = keyPattern.match(QString::fromLatin1(sentryAuth)).captured(1);
    if (key.isEmpty())
        key = QUrlQuery(url).queryItemValue(QStringLiteral("sentry_key"));
    if (key != options_.crashReportKey)
        return Reply::error(401, QStringLiteral("INVALID_SENTRY_KEY"),
                            QStringLiteral("missing or unknown sentry_key"));
    return std::nullopt;
}

Reply DevServer::putObject(const QHttpServerRequest& request, const QString& objectKey) {
    if (auto refused = refuseUpload(request.url(), objectKey, requestMediaType(request)))
        return *refused;
    const QString path = QDir(storageFolder()).filePath(objectKey);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!writeOwnerOnly(path, request.body(), error)) {
        logError(QStringLiteral("Failed to store %1: %2").arg(objectKey, error));
        return Reply::error(500, QStringLiteral("STORAGE_FAILED"));
    }
    logLine(QStringLiteral("Stored %1 (%2 bytes)").arg(objectKey).arg(request.body().size()));
    return Reply::empty(200);
}

Reply DevServer::crashEnvelope(const QHttpServerRequest& request, const QString& project) {
    if (auto refused = refuseEnvelopeSender(request.url(), project, requestHeader(request, "x-sentry-auth")))
        return *refused;
    const auto reject = [](const QString& code, const QString& problem) {
        logLine(QStringLiteral("Rejected a crash report envelope: %1").arg(problem));
        return Reply::error(400, code, problem);
    };
    const QByteArray body = request.body();
    if (body.isEmpty())
        return reject(QStringLiteral("EMPTY_ENVELOPE"), QStringLiteral("the body is empty"));
    const QByteArray encoding = requestHeader(request, "content-encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        logLine(QStringLiteral("Rejected a crash report envelope: content encoding \"%1\" is not supported")
                    .arg(QString::fromLatin1(encoding)));
        return Reply::error(415, QStringLiteral("UNSUPPORTED_ENCODING"));
    }
    if (const std::optional<CrashIntakeFault> fault = crashIntake_->takeFault()) {
        logLine(QStringLiteral("Refused a crash report envelope with %1 (a fault)").arg(fault->status));
        Reply reply = Reply::error(fault->status, QStringLiteral("CRASH_INTAKE_FAULT"));
        if (fault->retryAfterSeconds >= 0)
            reply.headers.emplace_back("retry-after", QByteArray::number(fault->retryAfterSeconds));
        return reply;
    }
    QString problem;
    const std::optional<Envelope> envelope = parseEnvelope(body, problem);
    if (!envelope)
        return reject(QStringLiteral("MALFORMED_ENVELOPE"), problem);
    QString error;
    const QString name = crashIntake_->keep(body, error);
    if (name.isEmpty()) {
        logError(QStringLiteral("Failed to keep a crash report envelope: %1").arg(error));
        return Reply::error(500, QStringLiteral("STORAGE_FAILED"));
    }
    QStringList types;
    for (const EnvelopeItem& item : envelope->items) types << item.type;
    logLine(
        QStringLiteral("Kept a crash report envelope: %1 (%2)").arg(name, types.join(QStringLiteral(", "))));
    return Reply::json(json{{"id", text(envelope->header, "event_id").value_or(QString()).toStdString()}});
}

}  // namespace orvela::devserver
