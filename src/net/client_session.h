// What the protocol remembers of one workstation connection, independent of the socket:
// its number, the receive state, the plant and day it last worked on, and a way to send.
// TTcpSrvClient implements it over a TCP socket; tests use an in-memory session.
#pragma once

#include "base/tdatetime.h"
#include "diary/diary_record.h"
#include "net/frame_assembler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace karstell {

class ClientSession {
public:
    virtual ~ClientSession() = default;

    virtual QString peerAddr() const = 0;
    virtual QString peerPort() const = 0;
    // Queues one frame; sending never waits for the peer.
    virtual void send(const QByteArray& bytes) = 0;
    // One frame in two parts (a reply's header and its data block, wherever they are), as
    // one piece on the wire.
    virtual void sendParts(QByteArrayView head, QByteArrayView body) {
        QByteArray frame;
        frame.reserve(head.size() + body.size());
        frame.append(head);
        frame.append(body);
        send(frame);
    }
    // Ends the connection after what is queued has been sent (the transport logs the end).
    virtual void drop() {}

    int ClientNo = 0;
    TDateTime ConnectedAt = 0.0;
    // Receive state: InData, Header, ExpectedLength, ReceivedCount, DataBuffer,
    // HeaderErrorReported.
    FrameAssembler Frame;
    // Running byte sum of the last verified data block.
    double ChecksumSum = 0.0;
    // The day record this workstation last read or wrote, and the plant of its last day or
    // month read; they address the change notices.
    TDateTime ClientDate = 0.0;
    QString ClientPlant;
    // The values of a received day record.
    DiaryRecord RecordValues;
    // Set by a successful "PP" login, cleared by a failed one: the only way the server
    // learns who works at the station. UserLevel is the level the login answered with.
    bool LoggedIn = false;
    int UserLevel = 0;
    QString UserName;
    // Failed "PP" logins on this connection: at kLoginsBeforeDrop the connection ends. (The
    // transport holds logins after failures of the same peer or user name over any
    // connection: net/login_throttle.h.)
    int FailedLogins = 0;
    static constexpr int kLoginsBeforeDrop = 10;
};

}  // namespace karstell
