// The window that shows one opened file: a signed envelope, a signed and
// marked envelope or a time mark is verified when it is loaded and shown as
// a tree of the document, its signers, their certificates and the time
// mark, each node with result lines for the list below; any other file is
// shown as not yet signed. The window owns the temporary files of its load.
#pragma once

#include "document_frame_base.h"
#include "halvard.h"
#include "node_info.h"
#include "verification_lines.h"

class frmDocument : public frmDocumentI {
public:
    explicit frmDocument(wxWindow* parent);
    ~frmDocument() override;

    // Called once before the window is shown. secondPath: for a time mark
    // the file it belongs to ("" asks for it). A load that fails closes the
    // window after its error box.
    void Load(const wxString& path, const wxString& secondPath);

    const wxString& GetPath() const { return Path; }
    int GetSignerCount() const { return SignerCount; }
    const TOLM_SIGNER* GetSigners() const { return Signers; }
    const TOLM_TIMEMARK& GetTimeMark() const { return TimeMark; }
    wxString GetContentFile() const { return ContentFile; }
    wxString GetEnvelopePartFile() const { return EnvelopePartFile; }
    wxString GetMarkPartFile() const { return MarkPartFile; }

protected:
    void LoadP7M(const char* narrowPath, const wxDataViewItem& root);
    void LoadM7M(const char* narrowPath, const wxDataViewItem& root);
    void LoadTSR(const char* narrowPath, const wxDataViewItem& root, const wxString& secondPath);
    void AddPlainDocument(const char* narrowPath, const wxDataViewItem& root);
    void FillVerificationTree(const wxDataViewItem& root, int type);

    void OnCloseDocument(wxCloseEvent& event) override;
    void OnEnvelopeTreeSelChanged(wxDataViewEvent& event) override;
    void OnToolSign(wxCommandEvent& event) override;
    void OnToolAddSignature(wxCommandEvent& event) override;
    void OnToolCounterSign(wxCommandEvent& event) override;
    void OnToolTimeMark(wxCommandEvent& event) override;
    void OnToolSignAndMark(wxCommandEvent& event) override;
    void OnToolExtract(wxCommandEvent& event) override;
    void OnToolView(wxCommandEvent& event) override;
    void OnToolValidateAt(wxCommandEvent& event) override;
    void OnEnvelopeTreeActivated(wxDataViewEvent& event) override;

    wxString Path;
    TOLM_SIGNER Signers[50];
    TOLM_TIMEMARK TimeMark;
    int SignerCount = 0;
    wxString ContentFile;
    wxString EnvelopePartFile;
    wxString MarkPartFile;

private:
    static constexpr int kCapacity = 50;
    // The root is the tree's one top-level node.
    wxDataViewItem addRoot(const wxString& text, int image);
    void addDocumentNode(const wxDataViewItem& root);
    // date: seconds since 1970, 0 for now.
    int verifyDocument(const wxString& envelope, const wxString& content, int64_t date, TOLM_SIGNER* records);
    int verifyTimeMark(const wxString& mark, const wxString& document);
    // The error box, then the close path.
    void failLoad(const wxString& message);
    void removeTemporaryFiles();
    // The selected node's payload, nullptr for none.
    NodeInfo* selectedPayload() const;
    // An envelope or time mark in a document window, anything else with
    // the desktop's application.
    void openExtracted(const wxString& target);
    void openDocument(const wxString& path, const wxString& secondPath);
    // Opens what a signing tool wrote ("": nothing) and closes this window,
    // unless it was the shown envelope: the main window replaces this one.
    void openWritten(const wxString& written);
};

namespace desktop {
// Makes the main window's document windows frmDocument windows.
void installDocumentFrames();
}  // namespace desktop
