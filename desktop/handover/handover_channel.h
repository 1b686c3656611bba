// The hand-over channel between instances of one user: a later start hands
// each document path to the first instance, which opens it in its main
// window. wxWidgets' IPC classes carry it; each service is a Unix domain
// socket in the user's private folder (handover_folder.h), never a TCP port.
//
// A path travels as UTF-8 whatever either side's locale is, and the first
// instance opens it as received: the sender resolves it first. The server
// only queues what it receives (through HandoverReceiver) and answers at
// once; the receiver decides when to open it. Needs wxBase and wxNet only,
// so a client runs without a display.
#pragma once

#include <wx/ipc.h>
#include <wx/string.h>

#include <string>
#include <vector>

#include "handover_folder.h"

namespace desktop {

// "Ostrova-" and the user's login name: the single-instance lock, the
// topic of both sides, and the start of every socket name.
wxString InstanceName();

// The services in the order the server tries them.
extern const char* const kHandoverServices[5];

// What the first instance does with a path handed over (the main window).
class HandoverReceiver {
public:
    virtual void ReceiveHandedPath(const wxString& path) = 0;

protected:
    ~HandoverReceiver() = default;
};

}  // namespace desktop

// One conversation of the first instance with a later one.
class ServerConnection : public wxConnection {
public:
    ServerConnection(const wxString& topic, desktop::HandoverReceiver* receiver);
    ~ServerConnection() override;

    // The reply is the three bytes "OK" or "KO" and NUL: "KO" for a foreign
    // topic; otherwise the path is queued and "OK" given at once.
    const void* OnRequest(const wxString& topic, const wxString& item, size_t* size, wxIPCFormat format) override;
    // The conversation is over: the connection deletes itself.
    bool OnDisconnect() override;

    // Server connections that exist now.
    static int Live();

private:
    wxString topic_;
    desktop::HandoverReceiver* receiver_;
};

// The first instance's server: the first of the five services that can be
// made without taking a path another process listens on (a socket nobody
// answers on is replaced); none when no private folder is left, and then no
// later instance reaches this one.
class IPCServer : public wxServer {
public:
    // candidates: the folders to look in (handover_folder.h).
    IPCServer(const wxString& topic, desktop::HandoverReceiver* receiver,
              const std::vector<std::string>& candidates = desktop::handoverCandidates());

    // Its own topic only; the connection is the conversation's to delete.
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override;

    // The socket path it listens on, "" when it has none.
    const wxString& Service() const { return service_; }

private:
    wxString topic_;
    desktop::HandoverReceiver* receiver_;
    wxString service_;
};

class ClientConnection : public wxConnection {};

// A later instance's client for one request: connects on construction
// (services "10000", "10000" again, then "10001" to "10004"; the first
// connection is kept; while none answers but the instance lock is held by
// another process, again for up to ten seconds) and ends the conversation
// when deleted.
//
//     IPCClient client(desktop::InstanceName());
//     client.SendRequest(path);   // "OK"; "" when no first instance answers
class IPCClient : public wxClient {
public:
    explicit IPCClient(const wxString& topic,
                       const std::vector<std::string>& candidates = desktop::handoverCandidates());
    ~IPCClient() override;
    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    wxConnectionBase* OnMakeConnection() override;

    bool Connected() const { return connection_ != nullptr; }
    // The reply to one request for path, read as 8-bit text; "" without a
    // connection or when the request failed.
    wxString SendRequest(const wxString& path);

private:
    // The six attempts once; true when one connected.
    bool connectOnce(const wxString& topic, const std::vector<std::string>& candidates);

    wxConnectionBase* connection_ = nullptr;
};
