// A later instance's side of the hand-over, for the tests: no display and
// no shared library of the build tree, so it runs wherever it is copied and
// as another user. Each path goes on a client of its own, in order; each
// reply is printed on a line of its own ("" when nothing answered).
//
//   handover_client [--topic T] [--socket PATH] [--where] path...
//
// --topic: the topic instead of the user's InstanceName; --socket: connect
// to exactly this socket path (one attempt); --where: print the topic and
// the socket path of the first service, and send nothing.
#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "handover_channel.h"
#include "handover_folder.h"

namespace {

wxString requestOn(const wxString& socket, const wxString& topic, const wxString& path) {
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(client.MakeConnection("localhost", socket, topic));
    if (!connection) return wxString();
    size_t size = 0;
    const auto* reply = static_cast<const char*>(connection->Request(path, &size, wxIPC_TEXT));
    return reply == nullptr ? wxString() : wxString(reply, wxConvISO8859_1, strnlen(reply, size));
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 2;
    wxString topic = desktop::InstanceName();
    wxString socket;
    std::vector<wxString> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--topic" && i + 1 < argc) {
            topic = wxString::FromUTF8(argv[++i]);
        } else if (arg == "--socket" && i + 1 < argc) {
            socket = wxString::FromUTF8(argv[++i]);
        } else if (arg == "--where") {
            printf("%s\n%s\n", topic.utf8_str().data(),
                   desktop::handoverSocketPath(topic.utf8_string(), "10000").c_str());
            return 0;
        } else {
            // The bytes as given, whatever the locale.
            paths.push_back(wxString::FromUTF8(argv[i]));
        }
    }
    for (const wxString& path : paths) {
        wxString reply;
        if (socket.empty()) {
            IPCClient client(topic);
            reply = client.SendRequest(path);
        } else {
            reply = requestOn(socket, topic, path);
        }
        printf("%s\n", reply.utf8_str().data());
        fflush(stdout);
    }
    return 0;
}
