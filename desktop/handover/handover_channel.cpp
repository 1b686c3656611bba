// The hand-over channel: server, conversations and client (see the header).
#include "handover_channel.h"

#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "handover_folder.h"
#include "instance_lock.h"

namespace desktop {

wxString InstanceName() { return wxString::Format("Ostrova-%s", wxGetUserId()); }

const char* const kHandoverServices[5] = {"10000", "10001", "10002", "10003", "10004"};

namespace {

// The socket path of service for topic; "" when no private folder fits it.
wxString servicePath(const wxString& topic, const char* service, const std::vector<std::string>& candidates) {
    return wxString::FromUTF8(handoverSocketPath(topic.utf8_string(), service, candidates));
}

}  // namespace

}  // namespace desktop

namespace {

std::atomic<int> liveServerConnections{0};

const char kOk[] = "OK";
const char kKo[] = "KO";

}  // namespace

ServerConnection::ServerConnection(const wxString& topic, desktop::HandoverReceiver* receiver)
    : topic_(topic), receiver_(receiver) {
    ++liveServerConnections;
}

ServerConnection::~ServerConnection() { --liveServerConnections; }

int ServerConnection::Live() { return liveServerConnections; }

const void* ServerConnection::OnRequest(const wxString& topic, const wxString& item, size_t* size, wxIPCFormat) {
    *size = sizeof kOk;
    if (topic != topic_) return kKo;
    receiver_->ReceiveHandedPath(item);
    return kOk;
}

bool ServerConnection::OnDisconnect() {
    delete this;
    return true;
}

IPCServer::IPCServer(const wxString& topic, desktop::HandoverReceiver* receiver,
                     const std::vector<std::string>& candidates)
    : topic_(topic), receiver_(receiver) {
    for (const char* service : desktop::kHandoverServices) {
        const wxString path = desktop::servicePath(topic, service, candidates);
        // wx removes what is at the path before it binds: only ever a path
        // inside the checked folder, and never one another instance serves
        // on (its later instances would reach nobody once this one ended).
        if (!path.empty() && desktop::socketPathFree(path.utf8_string()) && Create(path)) {
            service_ = path;
            return;
        }
    }
}

wxConnectionBase* IPCServer::OnAcceptConnection(const wxString& topic) {
    if (topic != topic_) return nullptr;
    return new ServerConnection(topic_, receiver_);
}

IPCClient::IPCClient(const wxString& topic, const std::vector<std::string>& candidates) {
    if (connectOnce(topic, candidates)) return;
    // A first instance that holds the lock but has not bound its socket yet
    // (it started at the same moment): it is worth waiting for, briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && desktop::InstanceLock::HeldElsewhere(topic.utf8_string())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (connectOnce(topic, candidates.empty() ? desktop::handoverCandidates() : candidates)) return;
    }
}

bool IPCClient::connectOnce(const wxString& topic, const std::vector<std::string>& candidates) {
    const char* const attempts[] = {"10000", "10000", "10001", "10002", "10003", "10004"};
    for (const char* service : attempts) {
        const wxString path = desktop::servicePath(topic, service, candidates);
        if (path.empty()) continue;
        connection_ = MakeConnection("localhost", path, topic);
        if (connection_ != nullptr) return true;
    }
    return false;
}

IPCClient::~IPCClient() { delete connection_; }

wxConnectionBase* IPCClient::OnMakeConnection() { return new ClientConnection; }

wxString IPCClient::SendRequest(const wxString& path) {
    if (connection_ == nullptr) return wxString();
    size_t size = 0;
    const auto* reply = static_cast<const char*>(connection_->Request(path, &size, wxIPC_TEXT));
    if (reply == nullptr) return wxString();
    return wxString(reply, wxConvISO8859_1, strnlen(reply, size));
}
