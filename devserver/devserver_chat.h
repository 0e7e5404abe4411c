#pragma once
// The lesson WebSocket "/ws/chat/": what its two halves share. `ChatHub`
// (devserver_chat_hub.h) vets upgrade requests and keeps which sessions are open, one per
// user; `ChatSession` (devserver_chat_session.h) is one connection's conversation.
//
// Thread contract: the owning thread only.

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvela::devserver {

// An event kind newer than the contract, as a later service version sends it: the client must
// read it as unknown and ignore it. It carries the answer's text in "text".
inline constexpr int kTranscriptEventKind = 9;

struct ChatOptions {
    int pingIntervalMs = 30000;  // for connections opened after a change
    int pongTimeoutMs = 10000;   // a ping unanswered this long drops the client; 0: never
    int answerChunkMs = 100;
    int stallMs = 15000;                               // a stalled handshake is dropped after this
    qint64 maxMessageBytes = 16 * 1024 * 1024;         // one incoming WebSocket message
    qsizetype maxUtteranceBytes = 5 * 60 * 16000 * 2;  // five minutes of audio
    int minimumVoicedMs = 160;                         // less is an empty utterance

    // What a real service also sends, which the client must take in its stride. Each can be
    // switched off through the control API ("/behaviour") to tell such a fault from another.
    bool connectionTokens = true;        // false: the pre-check answers "connectionToken": null and the
                                         // socket ("ct" as a bare key) is let in on its authorization
    bool greeting = true;                // a JSON text frame when the connection opens
    bool audioStartEvent = true;         // EVENT_KIND_AUDIO_START before an answer's audio
    bool responseCompletedEvent = true;  // EVENT_KIND_ASSISTANT_RESPONSE_COMPLETED after its end
    bool unknownEvents = true;           // a `kTranscriptEventKind` event before an answer's audio
};

// What vetting an upgrade found out, kept until its socket arrives.
struct ChatClaim {
    qint64 userId = 0;
    QString connectionToken;  // empty when the lesson goes without one
    QString bearerToken;
    std::optional<QDateTime> lessonEndAt;
};

}  // namespace orvela::devserver
