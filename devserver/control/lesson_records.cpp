/*
 * Returns what a user's last lesson turn left: GET "/board" gives the last board image as PNG, and
 * GET "/utterance" gives the last utterance as raw 16-bit mono PCM at 16 kHz. The user comes from
 * the "user" query item rather than from a body. Both routes answer 404 when the user or the
 * record is missing.
 */
#include "devserver/control/control_routes.h"

#include "devserver/devserver.h"

namespace orvela::devserver::control {

namespace {
using Method = QHttpServerRequest::Method;

// The user named by the query's "user", or the answer that refuses it.
std::variant<Account*, Reply> queriedAccount(DevServer& server, const ControlCall& call) {
    // The query item is passed to find as a JSON string, whatever its text, so a numeric id
    // arrives as text.
    const nlohmann::json user = call.query.queryItemValue(QStringLiteral("user")).toStdString();
    Account* account = server.accounts().find(user);
    if (!account)
        return noSuchUser(user);
    return account;
}
}  // namespace

void addLessonRecordRoutes(ControlRoutes& routes, DevServer& server) {
    routes
        .add(Method::Get, PathPattern::exact(QStringLiteral("/board")),
             [&server](ControlCall& call, const QStringList&) {
                 auto named = queriedAccount(server, call);
                 if (auto* refused = std::get_if<Reply>(&named))
                     return *refused;
                 const auto png = server.chat().lastBoardImage(std::get<Account*>(named)->id);
                 if (!png)
                     return Reply::error(404, QStringLiteral("NO_BOARD_IMAGE"));
                 return Reply::bytes(*png, "image/png");
             })
        .add(Method::Get, PathPattern::exact(QStringLiteral("/utterance")),
             [&server](ControlCall& call, const QStringList&) {
                 auto named = queriedAccount(server, call);
                 if (auto* refused = std::get_if<Reply>(&named))
                     return *refused;
                 const auto pcm = server.chat().lastUtterance(std::get<Account*>(named)->id);
                 if (!pcm)
                     return Reply::error(404, QStringLiteral("NO_UTTERANCE"));
                 return Reply::bytes(*pcm, "audio/L16;rate=16000;channels=1");
             });
}

}  // namespace orvela::devserver::control
