// What the document window shows for a verification, built from the
// library's records without a window: the result lines of each node, the
// images, the signer tree as a list of planned nodes, the split of a line
// into the list's two columns, and which tools are usable when. Every text
// field of a record is read within its width.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "halvard.h"

namespace desktop {

// The image list of the envelope tree, by index.
enum TreeImage {
    ImageUnsignedRoot = 0,
    ImageDocument = 1,
    ImageEnvelopeRoot = 2,
    ImageCertificateOk = 3,
    ImageCertificateBad = 4,
    ImageCertificates = 5,
    ImageSignerOk = 7,
    ImageSignerBad = 8,
    ImageMarkOk = 9,
    ImageMarkBad = 10,
    ImageMarks = 11,
    ImageSigners = 12,
};
// The built-in images of the list in index order.
const std::array<const char*, 13>& TreeImageNames();

// NodeInfo kinds of the document window.
enum NodeKind { KindDocument = 0, KindCertificate = 1, KindEnvelopeSigner = 2, KindMarkedSigner = 3, KindTimeMark = 4 };

enum DocumentType { PlainDocument = 0, SignedEnvelope = 1, MarkedEnvelope = 2, TimeMarkFile = 3 };
// By the path's extension, in any letter case.
DocumentType DocumentTypeOf(const wxString& path);
// path without its last extension; "" when it has no '.'.
wxString ContentName(const wxString& path);
// The document node's two lines.
wxArrayString DocumentNodeLines(const wxString& path);

// Every flag is 1, the library's "passed".
bool AllFlagsOne(std::initializer_list<int32_t> flags);
// Neither source says revoked or suspended, and then: CRL good, or OCSP
// good, or both skipped because the library was offline.
bool RevocationAcceptable(const TOLM_CERT& cert);
// Pseudonym, else given name and surname; the common name when both are
// blank.
wxString SignerDisplayName(const TOLM_CERT& cert);

// "Ora firma:" and the signing time in local time (the raw field when it is
// no valid time); only for a signer with a signing time.
wxString SigningTimeLine(const TOLM_SIGNER& signer);
wxArrayString SignerLines(const TOLM_SIGNER& signer);
wxArrayString CertificateLines(const TOLM_CERT& cert);
wxArrayString TimeMarkLines(const TOLM_TIMEMARK& mark);
// "Data:" and the generation time in local time, or the raw field when it
// is no valid time.
wxString TimeMarkNodeText(const TOLM_TIMEMARK& mark);
int TimeMarkImage(const TOLM_TIMEMARK& mark);

// One node of the verification tree. parent: kUnderRoot or the position of
// an earlier node in the plan.
struct PlannedNode {
    static constexpr int kUnderRoot = -1;
    int parent = kUnderRoot;
    wxString text;
    int image = 0;
    bool hasPayload = false;
    int kind = 0;
    int index = 0;
    wxArrayString lines;
};
// The nodes under the root for the records; type SignedEnvelope,
// MarkedEnvelope or TimeMarkFile (the latter two add the time mark).
std::vector<PlannedNode> PlanVerificationTree(const TOLM_SIGNER* signers, int count, const TOLM_TIMEMARK& mark,
                                              DocumentType type);

// A result line as the list shows it.
struct ResultRow {
    wxString check;
    wxString result;
    bool failed = false;
};
ResultRow SplitResultLine(const wxString& line);

// The document window's tools 1005 to 1012, by position.
using ToolStates = std::array<bool, 8>;
constexpr int kFirstTool = 1005;
// What the load leaves enabled for a type.
ToolStates ToolsAfterLoad(DocumentType type);
// Tools 1007 and 1012 after a node of kind is selected (hasPayload false:
// the root or a group node).
ToolStates ToolsAfterSelection(ToolStates tools, bool hasPayload, int kind);

}  // namespace desktop
