/*
 * Names that are not signed documents go to the shell's opener. Signed documents open in the main
 * window, or are handed to the first instance when there is no window.
 */
#include "show_file.h"

#include "handover_channel.h"
#include "handover_queue.h"
#include "main_frame.h"
#include "open_with_shell.h"

void HandPathOver(const wxString& path) {
    IPCClient client(desktop::InstanceName());
    client.SendRequest(path);
}

void ShowFileToUser(frmMain* frame, const wxString& path) {
    if (!desktop::IsSignedDocumentName(path)) {
        OpenWithShell(path, true);
        return;
    }
    if (frame != nullptr)
        frame->OpenSignedDocument(path, wxString());
    else
        HandPathOver(path);
}
