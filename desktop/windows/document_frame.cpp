// Loading, the verification tree, the result list and the close path of a
// document window.
#include "document_frame.h"

#include <wx/imaglist.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "accessible_rows.h"
#include "builtin_images.h"
#include "busy_scope.h"
#include "document_windows.h"
#include "engine_bridge.h"
#include "main_frame.h"
#include "node_info.h"
#include "ostrova.h"
#include "prompts.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "window_retirement.h"
#include "window_sizing.h"

namespace {

// The box is given no parent window (nullptr).
void errorBox(const wxString& text) { desktop::prompts().MessageBox(text, "Errore", wxOK | wxICON_ERROR, nullptr); }

// The eight transport settings of the user settings, in the library's order.
struct TransportSettings {
    // Each instance reads all eight values from the user settings afresh, so every verification
    // uses the settings as they stand at that call; the two passwords are copied as Secret.
    TransportSettings()
        : proxyHost(desktop::app().GetProxyName()),
          proxyPort(desktop::app().GetProxyPort()),
          proxyUser(desktop::app().GetProxyUser()),
          proxyPassword(desktop::app().GetProxyPassword(), desktop::LocalCopy::Secret),
          socksHost(desktop::app().GetSocks5Name()),
          socksPort(desktop::app().GetSocks5Port()),
          socksUser(desktop::app().GetSocks5User()),
          socksPassword(desktop::app().GetSocks5Password(), desktop::LocalCopy::Secret) {}
    desktop::LocalCopy proxyHost, proxyPort, proxyUser, proxyPassword, socksHost, socksPort, socksUser, socksPassword;
};

}  // namespace

// The signer records and the time mark start out all zero, so a window whose load never got that
// far holds no stale data.
frmDocument::frmDocument(wxWindow* parent) : frmDocumentI(parent) {
    memset(Signers, 0, sizeof Signers);
    memset(&TimeMark, 0, sizeof TimeMark);
    wxIcon icon;
    icon.CopyFromBitmap(GetBitmapResource("firma"));
    SetIcon(icon);
    // Without names a screen reader calls them "tool bar", "tree table" and
    // "table" only.
    desktop::NameWindow(m_toolBar, "Strumenti del documento");
    desktop::NameDataView(m_envelopeTree, "Contenuto del documento");
    desktop::NameDataView(m_resultList, "Risultati della verifica");
}

// A window replaced by a new opening of its path, or destroyed without a
// close event, still leaves no file behind.
frmDocument::~frmDocument() { removeTemporaryFiles(); }

// Resets the records, sets the title and path, installs the tree images and the tool states for
// the document type, then hands off to the loader for that type under a new root.
void frmDocument::Load(const wxString& path, const wxString& secondPath) {
    desktop::HandlerScope inLoad(this);
    desktop::BusyScope busy;

    // The time mark too: a load that stops early shows nothing of an
    // earlier one.
    memset(Signers, 0, sizeof Signers);
    memset(&TimeMark, 0, sizeof TimeMark);
    SignerCount = 0;
    SetTitle(path);
    Path = path;
    desktop::NameWindow(this, path);
    // The narrow path lives until Load returns, which covers every loader that receives its
    // pointer.
    desktop::LocalCopy narrow(Path);

    // One 32-by-32 masked image per tree image name, added in the order the tree's image indices
    // expect.
    wxImageList* images = new wxImageList(32, 32, true, static_cast<int>(desktop::TreeImageNames().size()));
    for (const char* name : desktop::TreeImageNames()) images->Add(GetBitmapResource(name));
    m_envelopeTree->AssignImageList(images);

    const desktop::DocumentType type = desktop::DocumentTypeOf(Path);
    const desktop::ToolStates tools = desktop::ToolsAfterLoad(type);
    // Entry i of the tool states belongs to the tool whose id is kFirstTool + i.
    for (size_t i = 0; i < tools.size(); ++i)
        m_toolBar->EnableTool(desktop::kFirstTool + static_cast<int>(i), tools[i]);

    switch (type) {
        case desktop::SignedEnvelope:
            LoadP7M(narrow.get(), addRoot("Busta firmata", desktop::ImageEnvelopeRoot));
            break;
        case desktop::MarkedEnvelope:
            LoadM7M(narrow.get(), addRoot("Busta firmata e marcata", desktop::ImageEnvelopeRoot));
            break;
        case desktop::TimeMarkFile:
            LoadTSR(narrow.get(), addRoot("Marca", desktop::ImageEnvelopeRoot), secondPath);
            break;
        case desktop::PlainDocument:
            AddPlainDocument(narrow.get(), addRoot("Documento non ancora firmato", desktop::ImageUnsignedRoot));
            break;
    }
    // A failed load closes the window through failLoad; once it is retired, its tree is left
    // alone.
    if (!desktop::IsRetired(this)) m_envelopeTree->ExpandAllNodes();
}

// A root hangs under the invisible top item, carries no payload and is made a container so that it
// can take children.
wxDataViewItem frmDocument::addRoot(const wxString& text, int image) {
    return m_envelopeTree->AddNode(wxDataViewItem(), text, image, nullptr, true);
}

// The document node's payload has kind KindDocument and the content name as its tag; its lines
// fill the result list when the node is selected.
void frmDocument::addDocumentNode(const wxDataViewItem& root) {
    NodeInfo* info = new NodeInfo;
    info->SetKind(desktop::KindDocument);
    info->SetTag(desktop::ContentName(Path));
    for (const wxString& line : desktop::DocumentNodeLines(Path)) info->AddLine(line);
    m_envelopeTree->AddNode(root, "Documento:" + desktop::ContentName(Path), desktop::ImageDocument, info, false);
}

// Passes the install folder, the envelope, the path the content is written to, the eight transport
// settings, the capacity kCapacity of records, the date and the record array. The callers treat a
// negative result as failure and anything else as the signer count.
int frmDocument::verifyDocument(const wxString& envelope, const wxString& content, int64_t date, TOLM_SIGNER* records) {
    desktop::LibraryCall call;
    const desktop::LocalCopy install(desktop::app().GetInstallDir()), envelopePath(envelope), contentPath(content);
    const TransportSettings net;
    return Tolm_VerifyDocument(install.get(), envelopePath.get(), contentPath.get(), net.proxyHost.get(),
                               net.proxyPort.get(), net.proxyUser.get(), net.proxyPassword.get(), net.socksHost.get(),
                               net.socksPort.get(), net.socksUser.get(), net.socksPassword.get(), kCapacity, date,
                               records);
}

// Fills TimeMark. LoadM7M fails on any non-zero result, while LoadTSR fails only on a negative
// one.
int frmDocument::verifyTimeMark(const wxString& mark, const wxString& document) {
    desktop::LibraryCall call;
    const desktop::LocalCopy markPath(mark), documentPath(document);
    const TransportSettings net;
    return Tolm_VerifyTimeMark(markPath.get(), documentPath.get(), &TimeMark, net.proxyHost.get(), net.proxyPort.get(),
                               net.proxyUser.get(), net.proxyPassword.get(), net.socksHost.get(), net.socksPort.get(),
                               net.socksUser.get(), net.socksPassword.get());
}

// Every caller returns right after this call, so nothing else in the load touches the closing
// window.
void frmDocument::failLoad(const wxString& message) {
    errorBox(message);
    Close();
}

// The content is written to a fresh temporary name; date 0 is used for this first check.
void frmDocument::LoadP7M(const char* narrowPath, const wxDataViewItem& root) {
    addDocumentNode(root);
    ContentFile = MakeTempFileName("");
    const int result = verifyDocument(FromLocal(narrowPath), ContentFile, 0, Signers);
    if (result < 0) return failLoad("Errore nel formato del file.");
    SignerCount = result;
    FillVerificationTree(root, desktop::SignedEnvelope);
}

// Three fresh temporary names: the split writes the envelope part and the mark part, and the
// envelope part is checked first, then the mark against it.
void frmDocument::LoadM7M(const char* narrowPath, const wxDataViewItem& root) {
    addDocumentNode(root);
    ContentFile = MakeTempFileName("");
    EnvelopePartFile = MakeTempFileName("");
    MarkPartFile = MakeTempFileName("");
    {
        desktop::LibraryCall call;
        const desktop::LocalCopy envelopePart(EnvelopePartFile), markPart(MarkPartFile);
        // Not examined: a file that does not split leaves no envelope part,
        // and its check fails.
        M7M_divide(narrowPath, envelopePart.get(), markPart.get());
    }
    const int result = verifyDocument(EnvelopePartFile, ContentFile, 0, Signers);
    if (result < 0 || verifyTimeMark(MarkPartFile, EnvelopePartFile) != 0)
        return failLoad("Errore nel formato del file.");
    SignerCount = result;
    FillVerificationTree(root, desktop::MarkedEnvelope);
}

// After this only MarkPartFile holds a name, so removeTemporaryFiles has one name to act on.
void frmDocument::LoadTSR(const char* narrowPath, const wxDataViewItem& root, const wxString& secondPath) {
    addDocumentNode(root);
    ContentFile.clear();
    EnvelopePartFile.clear();
    MarkPartFile = MakeTempFileName("");
    wxString document = secondPath;
    // With no second path the user picks the document; the chosen folder is stored even on cancel,
    // and an empty choice ends the load.
    if (document.empty()) {
        Ostrova& app = desktop::app();
        const desktop::OpenFileChoice choice =
            desktop::prompts().ChooseOpenFile({"Seleziona un file da associare alla marca " + Path, app.GetLastDir(),
                                               "Tutti i file (*.*)|*", desktop::ContentName(Path)},
                                              this);
        app.SetLastDir(choice.folder);
        document = choice.path;
        if (document.empty()) return failLoad("Operazione Annullata dall'utente.");
    }
    const int result = verifyTimeMark(FromLocal(narrowPath), document);
    if (result < 0) return failLoad("Errore nel formato del file.");
    SignerCount = result;
    FillVerificationTree(root, desktop::TimeMarkFile);
}

// No verification runs here, and the node carries no payload, so selecting it leaves the result
// list empty.
void frmDocument::AddPlainDocument(const char*, const wxDataViewItem& root) {
    m_envelopeTree->AddNode(root, "Documento:" + Path, desktop::ImageDocument, nullptr, false);
}

void frmDocument::FillVerificationTree(const wxDataViewItem& root, int type) {
    // The count is clamped to kCapacity, so the plan never reads past the end of Signers, even
    // when the library reports more signers.
    const std::vector<desktop::PlannedNode> plan = desktop::PlanVerificationTree(
        Signers, std::min(SignerCount, kCapacity), TimeMark, static_cast<desktop::DocumentType>(type));
    // A node takes children only when it is made a container.
    std::vector<bool> hasChildren(plan.size(), false);
    // Every node named as a parent is marked as a container before any node is added.
    for (const desktop::PlannedNode& node : plan)
        if (node.parent != desktop::PlannedNode::kUnderRoot) hasChildren[node.parent] = true;
    std::vector<wxDataViewItem> items;
    for (size_t at = 0; at < plan.size(); ++at) {
        const desktop::PlannedNode& node = plan[at];
        NodeInfo* info = nullptr;
        if (node.hasPayload) {
            info = new NodeInfo;
            info->SetKind(node.kind);
            info->SetIndex(node.index);
            for (const wxString& line : node.lines) info->AddLine(line);
        }
        // A node's parent must come earlier in the plan, because items[node.parent] has to exist
        // already. For example, with the plan [A under root, B with parent 0], A is added under
        // root as a container and B under items[0].
        const wxDataViewItem parent = node.parent == desktop::PlannedNode::kUnderRoot ? root : items[node.parent];
        items.push_back(m_envelopeTree->AddNode(parent, node.text, node.image, info, hasChildren[at]));
    }
}

// Reads the current enabled state of every tool, lets ToolsAfterSelection adjust it for the
// selected payload's kind, and applies only the counter-sign and validate-at entries. It then
// rebuilds the result list from the payload's lines, or empties it when the selection has no
// payload.
void frmDocument::OnEnvelopeTreeSelChanged(wxDataViewEvent&) {
    desktop::HandlerScope inHandler(this);
    NodeInfo* info = selectedPayload();

    desktop::ToolStates tools;
    for (size_t i = 0; i < tools.size(); ++i)
        tools[i] = m_toolBar->GetToolEnabled(desktop::kFirstTool + static_cast<int>(i));
    tools = desktop::ToolsAfterSelection(tools, info != nullptr, info != nullptr ? info->GetKind() : 0);
    m_toolBar->EnableTool(frmDocumentI::ID_COUNTER_SIGN, tools[ID_COUNTER_SIGN - desktop::kFirstTool]);
    m_toolBar->EnableTool(frmDocumentI::ID_VALIDATE_AT, tools[ID_VALIDATE_AT - desktop::kFirstTool]);

    std::vector<desktop::ResultRow> rows;
    if (info != nullptr)
        for (const wxString& line : info->GetLines()) rows.push_back(desktop::SplitResultLine(line));
    desktop::ShowResultRows(m_resultList, rows);
}

// Each name is removed from disk if it is set and is then cleared, so a second call, such as the
// destructor after a close, deletes nothing twice.
void frmDocument::removeTemporaryFiles() {
    for (wxString* name : {&ContentFile, &EnvelopePartFile, &MarkPartFile}) {
        if (!name->empty()) remove(LocalBytes(*name).c_str());
        name->clear();
    }
}

// Removes the temporary files first, then has the main frame forget this path and tile the
// remaining windows, and finally retires the window.
void frmDocument::OnCloseDocument(wxCloseEvent&) {
    desktop::HandlerScope inHandler(this);
    removeTemporaryFiles();
    frmMain* main = dynamic_cast<frmMain*>(GetMDIParentFrame());
    if (main != nullptr) {
        main->ForgetDocument(Path, this);
        main->TileDocuments();
    }
    // A window its parent no longer lists (or never did) still closes.
    if (!desktop::IsRetired(this)) desktop::RetireWindow(this);
}

namespace desktop {
namespace {

// The document-window factory installed for the frame: it makes an frmDocument and loads it.
class FrameDocumentWindows : public DocumentWindows {
public:
    wxAuiMDIChildFrame* Create(wxAuiMDIParentFrame* parent, const wxString&) override {
        return new frmDocument(parent);
    }
    void Load(wxAuiMDIChildFrame* window, const wxString& path, const wxString& secondPath) override {
        static_cast<frmDocument*>(window)->Load(path, secondPath);
        // Grows the window only when the load did not close it.
        if (!IsRetired(window)) GrowToHoldPage(window);
    }
};

}  // namespace

// The static instance lasts for the whole program, so the pointer handed to useDocumentWindows
// stays valid.
void installDocumentFrames() {
    static FrameDocumentWindows frames;
    useDocumentWindows(&frames);
}

}  // namespace desktop
