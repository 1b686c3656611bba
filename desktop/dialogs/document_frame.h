// The window that shows one opened file: a signed envelope, a signed and
// marked envelope or a time mark is verified when it is loaded and shown as
// a tree of the document, its signers, their certificates and the time
// mark, each node with result lines for the list below; any other file is
// shown as not yet signed. The window owns the temporary files of its load.
#pragma once

#include "document_frame_base.h"
#include "halvard.h"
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
    void LoadP7M(const char* narrowPath, const wxTreeItemId& root);
    void LoadM7M(const char* narrowPath, const wxTreeItemId& root);
    void LoadTSR(const char* narrowPath, const wxTreeItemId& root, const wxString& secondPath);
    void AddPlainDocument(const char* narrowPath, const wxTreeItemId& root);
    void FillVerificationTree(const wxTreeItemId& root, int type);

    void OnCloseDocument(wxCloseEvent& event) override;
    void OnEnvelopeTreeSelChanged(wxTreeEvent& event) override;

    wxString Path;
    TOLM_SIGNER Signers[50];
    TOLM_TIMEMARK TimeMark;
    int SignerCount = 0;
    wxString ContentFile;
    wxString EnvelopePartFile;
    wxString MarkPartFile;

private:
    static constexpr int kCapacity = 50;
    void addDocumentNode(const wxTreeItemId& root);
    int verifyDocument(const wxString& envelope, const wxString& content);
    int verifyTimeMark(const wxString& mark, const wxString& document);
    // The error box, then the close path.
    void failLoad(const wxString& message);
    void removeTemporaryFiles();
};

namespace desktop {
// Makes the main window's document windows frmDocument windows.
void installDocumentFrames();
}  // namespace desktop
