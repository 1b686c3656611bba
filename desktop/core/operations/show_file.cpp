/*
 * Hands paths to the first instance and routes a file either to the desktop's opener or to a
 * document window.
 */
#include "show_file.h"

#include "handover_channel.h"
#include "handover_queue.h"
#include "open_with_shell.h"
#include "operation_hooks.h"

void HandPathOver(const wxString& path) {
    IPCClient client(desktop::InstanceName());
    client.SendRequest(path);
}

void ShowFileToUser(wxWindow* frame, const wxString& path) {
    if (!desktop::IsSignedDocumentName(path)) {
        // The opener's result is ignored here, and check is set so that programs ask first.
        OpenWithShell(path, true);
        return;
    }
    if (frame != nullptr)
        desktop::operationHooks().openDocument(frame, path, wxString());
    else
        HandPathOver(path);
}
