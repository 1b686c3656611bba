// A first instance for the tests that play a later one in their own
// process: the hand-over server alone, without a display. It prints
// "ready" once it listens, then "conversation" for each conversation it
// accepts and "path <path>" for each path handed over, until it is ended.
#include <wx/app.h>

#include <cstdio>
#include <memory>

#include "handover_channel.h"

namespace {

class Printer : public desktop::HandoverReceiver {
public:
    void ReceiveHandedPath(const wxString& path) override {
        printf("path %s\n", path.utf8_str().data());
        fflush(stdout);
    }
};

class PrintingServer : public IPCServer {
public:
    using IPCServer::IPCServer;
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
        printf("conversation\n");
        fflush(stdout);
        return IPCServer::OnAcceptConnection(topic);
    }
};

class FirstInstance : public wxAppConsole {
public:
    bool OnInit() override {
        server_ = std::make_unique<PrintingServer>(desktop::InstanceName(), &printer_);
        if (server_->Service().empty()) return false;
        printf("ready\n");
        fflush(stdout);
        return true;
    }

private:
    Printer printer_;
    std::unique_ptr<PrintingServer> server_;
};

}  // namespace

wxIMPLEMENT_APP_CONSOLE(FirstInstance);
