/*
 * Turns the verification library's signer, certificate and time-mark records into the document
 * window's content without touching a window. The line builders produce "check:result" texts, with
 * "ERROR-" in front of a failed check. SplitResultLine later cuts each of these into the list's
 * check column, result column and failed flag. PlanVerificationTree lays the tree out as a flat
 * vector whose parent fields point only to earlier positions, so the caller can create items in
 * vector order. It picks each node's image from the same flags the lines read. ToolsAfterLoad and
 * ToolsAfterSelection work out which of the window's tools are enabled.
 */
#include "verification_lines.h"

#include <string>

#include "ostrova.h"
#include "status_texts.h"
#include "text_conversion.h"
#include "time_text.h"

namespace desktop {
namespace {

// A record's time field as a date.
template <size_t N>
wxDateTime timeOf(const char (&text)[N]) {
    // N, the field's declared width, comes from the array type, so the fixed-width field is passed
    // on with its size rather than as a bare pointer.
    return ParseTimeString(TerminatedTimeField(text).data());
}

// The label followed by the time in local time, or by the raw field when
// the library gave no valid time (the toolkit asserts on formatting one).
template <size_t N>
wxString timeLine(const char* label, const char (&text)[N]) {
    const wxDateTime when = timeOf(text);
    if (!when.IsValid()) return label + FromLocalField(text);
    // %b is the current locale's short month name, so with English names a time shows as "05 Mar
    // 2021 14:07:09".
    return label + when.Format("%d %b %Y %H:%M:%S", wxDateTime::Local);
}

// A status that stops a certificate outright; it is tested on both the CRL and the OCSP field,
// which are compared against the same TOLM_REV_ values.
bool blocking(int status) { return status == TOLM_REV_REVOKED || status == TOLM_REV_SUSPENDED; }

bool neitherBlocks(const TOLM_CERT& cert) { return !blocking(cert.CrlStatus) && !blocking(cert.OcspStatus); }

wxString agrave() { return app().GetText("1"); }

wxString validityLine(const TOLM_CERT& cert) {
    // Only exactly 1 passes; 0 or any other code gives the ERROR line. Both the certificate list
    // and the time-mark list use this line.
    if (cert.CertValidOk == 1) return "Verifica periodo validit" + agrave() + ":Certificato valido ";
    return "ERROR-Verifica validit" + agrave() + " temporale:Certificato fuori periodo di validit" + agrave();
}

// Keeps what follows the first colon of a status text, so the time-mark list can put its own
// padded label in front; a text with no colon yields an empty result.
wxString afterFirstColon(const wxString& text) {
    const int colon = text.Find(':');
    return colon == wxNOT_FOUND ? wxString() : text.Mid(colon + 1);
}

// Trims on the right only; the copy taken by value leaves the caller's string as it was.
wxString trimmedRight(wxString text) { return text.Trim(true); }

// A group node: no payload, and parent left at kUnderRoot so it hangs directly from the root.
PlannedNode group(const char* text, int image) {
    PlannedNode node;
    node.text = text;
    node.image = image;
    return node;
}

}  // namespace

// Position i names the image for TreeImage value i; positions 5 and 6 hold the same name, and no
// TreeImage value uses 6.
const std::array<const char*, 13>& TreeImageNames() {
    static const std::array<const char*, 13> names = {
        "busta_aperta", "firma",     "busta_chiusa", "certificati_ok", "certificati_bad", "certificati", "certificati",
        "firma_ok",     "firma_bad", "marca_ok",     "marca_bad",      "marche",          "firmatari"};
    return names;
}

// Only the last extension counts: "contratto.pdf.P7M" is a SignedEnvelope, while "a.p7m.pdf" is a
// PlainDocument, as is a name with no extension.
DocumentType DocumentTypeOf(const wxString& path) {
    const wxString upper = path.Upper();
    if (upper.EndsWith(".P7M")) return SignedEnvelope;
    if (upper.EndsWith(".M7M")) return MarkedEnvelope;
    if (upper.EndsWith(".TSR")) return TimeMarkFile;
    return PlainDocument;
}

wxString ContentName(const wxString& path) {
    // Searches from the end, so "dir/a.pdf.p7m" gives "dir/a.pdf".
    const int dot = path.Find('.', true);
    return dot == wxNOT_FOUND ? wxString() : path.Left(dot);
}

wxArrayString DocumentNodeLines(const wxString& path) {
    wxArrayString lines;
    lines.Add("Busta    :" + path);
    lines.Add("Documento:" + ContentName(path));
    return lines;
}

// An empty list passes, since no flag fails.
bool AllFlagsOne(std::initializer_list<int32_t> flags) {
    for (int32_t flag : flags)
        if (flag != 1) return false;
    return true;
}

// Revoked or suspended from either source fails even when the other source says good. Otherwise
// one good answer is enough, and offline counts only when both sources are offline, so CRL offline
// with OCSP not checked fails.
bool RevocationAcceptable(const TOLM_CERT& cert) {
    if (!neitherBlocks(cert)) return false;
    return cert.CrlStatus == TOLM_REV_GOOD || cert.OcspStatus == TOLM_REV_GOOD ||
           (cert.CrlStatus == TOLM_CRL_OFFLINE && cert.OcspStatus == TOLM_OCSP_OFFLINE);
}

wxString SignerDisplayName(const TOLM_CERT& cert) {
    const wxString pseudonym = FromLocalField(cert.Pseudonym);
    wxString name = pseudonym.empty() ? FromLocalField(cert.GivenName) + " " + FromLocalField(cert.SurName)
                                      : pseudonym + "(Pseudonimo)";
    // The pseudonym suffix is appended with no space ("Rex(Pseudonimo)"). A blank surname leaves a
    // trailing space that this trim removes; with both names blank the trimmed name is empty and
    // the common name takes over.
    name.Trim(true);
    if (name.empty()) name = FromLocalField(cert.CommonName) + "(CommonName)";
    return name;
}

wxString SigningTimeLine(const TOLM_SIGNER& signer) { return timeLine("Ora firma:", signer.SigningTime); }

wxArrayString SignerLines(const TOLM_SIGNER& signer) {
    const TOLM_CERT& cert = signer.SignerCert;
    wxArrayString lines;
    lines.Add(signer.SignatureOk == 1 ? "Verifica firma       :Verificata e Corretta"
                                      : "ERROR-Verifica firma       :Firma Corrotta");
    // Stricter than RevocationAcceptable: a GOOD answer from CRL or OCSP is required, so both
    // offline is not enough. This line does not look at the validity period or the root.
    if (signer.CertFound == 1 && cert.CertSignOk == 1 && cert.NonRepudiationOnly == 1 && neitherBlocks(cert) &&
        (cert.CrlStatus == TOLM_REV_GOOD || cert.OcspStatus == TOLM_REV_GOOD))
        lines.Add("Verifica Certificato :Certificato Valido");
    else if (signer.CertFound == 1)
        lines.Add("ERROR-Verifica Certificato :Certificato Non Valido");
    else
        lines.Add("ERROR-Nessun certificato associabile con la firma");
    // A signer whose signing-time field starts with a zero byte gets no time line.
    if (signer.SigningTime[0] != 0) lines.Add(SigningTimeLine(signer));
    return lines;
}

wxArrayString CertificateLines(const TOLM_CERT& cert) {
    wxArrayString lines;
    lines.Add("CN Certificato :" + FromLocalField(cert.CommonName));
    lines.Add(cert.CertSignOk == 1
                  ? "Verifica Firma :Certificato Verificato e Corretto"
                  : "ERROR-Verifica Certificato :Certificato  Corrotto o non valido per la firma digitale");
    lines.Add(validityLine(cert));
    lines.Add(cert.NonRepudiationOnly == 1 ? "Tipo   :Certificato di sottoscrizione"
                                           : "ERROR-Tipo   :Certificato non di sottoscrizione");
    const int ocsp = cert.OcspStatus;
    // Not checked, no address and offline are shown without ERROR- here. The CRL below passes only
    // good or not checked, so CRL offline is flagged.
    const bool ocspFine = ocsp == TOLM_REV_GOOD || ocsp == TOLM_OCSP_NOT_CHECKED || ocsp == TOLM_OCSP_NO_ADDRESS ||
                          ocsp == TOLM_OCSP_OFFLINE;
    lines.Add((ocspFine ? "" : "ERROR-") + OcspStatusText(ocsp));
    const bool crlFine = cert.CrlStatus == TOLM_REV_GOOD || cert.CrlStatus == TOLM_CRL_NOT_CHECKED;
    lines.Add((crlFine ? "" : "ERROR-") + CrlStatusText(cert.CrlStatus));
    lines.Add(cert.CertRootOk == 1 ? "Verifica Root  :Certificato Verificato e Corretto"
                                   : "ERROR-Verifica Root  :Certificato non valido");
    // The clock source is never flagged in this list, whereas the time-mark list flags the local
    // clock.
    lines.Add(cert.NtpOk == 1 ? "Verifica Ora   :Eseguita tramite server ntp"
                              : "Verifica Ora   :Eseguita tramite orologio locale");
    return lines;
}

wxArrayString TimeMarkLines(const TOLM_TIMEMARK& mark) {
    const TOLM_CERT& cert = mark.TsaCert;
    wxArrayString lines;
    // Only the first failing check is reported, so a bad token signature hides the imprint result.
    if (mark.TokenSignatureOk != 1)
        lines.Add("ERROR-Verifica Marca       :Errore nella firma apposta alla marca");
    else if (mark.ImprintOk != 1)
        lines.Add("ERROR-Verifica Marca       :Associazione Marca documento errata");
    else
        lines.Add("Verifica Marca       :Verificata e Corretta");
    lines.Add(cert.CertSignOk == 1 ? "Verifica Certificato :Firma Corretta"
                                   : "ERROR-Verifica Certificato :Firma Corrotta");
    lines.Add(validityLine(cert));
    lines.Add(cert.CertRootOk == 1 ? "Verifica Root        :Certificato Verificato e Corretto"
                                   : "ERROR-Verifica Root        :Certificato non valido");
    lines.Add("CN Certificato       :" + FromLocalField(cert.CommonName));
    lines.Add(cert.NtpOk == 1 ? "Verifica Ora         :Eseguita tramite server ntp"
                              : "ERROR-Verifica Ora         :Eseguita tramite orologio locale");
    const int ocsp = cert.OcspStatus;
    // Unlike CertificateLines, OCSP offline is flagged here.
    const bool ocspFine = ocsp == TOLM_REV_GOOD || ocsp == TOLM_OCSP_NOT_CHECKED || ocsp == TOLM_OCSP_NO_ADDRESS;
    lines.Add((ocspFine ? "Verifica OCSP        :" : "ERROR-Verifica OCSP        :") +
              afterFirstColon(OcspStatusText(ocsp)));
    const bool crlFine = cert.CrlStatus == TOLM_REV_GOOD || cert.CrlStatus == TOLM_CRL_NOT_CHECKED;
    lines.Add((crlFine ? "Verifica CRL         :" : "ERROR-Verifica CRL        :") +
              afterFirstColon(CrlStatusText(cert.CrlStatus)));
    return lines;
}

wxString TimeMarkNodeText(const TOLM_TIMEMARK& mark) { return timeLine("Data:", mark.GenTime); }

int TimeMarkImage(const TOLM_TIMEMARK& mark) {
    const TOLM_CERT& cert = mark.TsaCert;
    // A generation time that does not parse makes the time mark bad whatever its flags say.
    if (!timeOf(mark.GenTime).IsValid()) return ImageMarkBad;
    return AllFlagsOne({mark.TokenSignatureOk, mark.ImprintOk, cert.CertSignOk, cert.CertRootOk, cert.CertValidOk}) &&
                   RevocationAcceptable(cert)
               ? ImageMarkOk
               : ImageMarkBad;
}

std::vector<PlannedNode> PlanVerificationTree(const TOLM_SIGNER* signers, int count, const TOLM_TIMEMARK& mark,
                                              DocumentType type) {
    // Worked layout for MarkedEnvelope with two signers, the second counter-signing the first,
    // both certificates found: 0 Firmatari, 1 Certificati, 2 first signer (parent 0), 3 its
    // certificate (parent 1), 4 second signer with "(Controfirma)" (parent 2), 5 its certificate
    // (parent 1), 6 Marca Temporale, 7 the date (parent 6). PlainDocument gives an empty plan.
    std::vector<PlannedNode> plan;
    // Returns the new node's position, which later nodes use as their parent.
    const auto add = [&plan](PlannedNode node) {
        plan.push_back(std::move(node));
        return static_cast<int>(plan.size()) - 1;
    };
    if (type == SignedEnvelope || type == MarkedEnvelope) {
        const int signersGroup = add(group("Firmatari", ImageSigners));
        const int certificatesGroup = add(group("Certificati", ImageCertificates));
        std::vector<int> nodeOf;
        for (int i = 0; i < count; ++i) {
            const TOLM_SIGNER& signer = signers[i];
            const TOLM_CERT& cert = signer.SignerCert;
            const wxString name = SignerDisplayName(cert);
            PlannedNode node;
            // The library lists a counter-signer after its parent; any other
            // index is taken as a top-level signer rather than trusted.
            const bool counter = signer.ParentIndex >= 0 && signer.ParentIndex < i;
            node.parent = counter ? nodeOf[signer.ParentIndex] : signersGroup;
            node.text = counter ? name + "(Controfirma)" : name;
            node.hasPayload = true;
            node.kind = type == SignedEnvelope ? KindEnvelopeSigner : KindMarkedSigner;
            // The signer node carries the record's own Index, while its certificate node below
            // carries the array position i.
            node.index = signer.Index;
            node.lines = SignerLines(signer);
            const bool restOk = AllFlagsOne({signer.CertFound, cert.CertSignOk, cert.CertValidOk, cert.CertRootOk,
                                             cert.NonRepudiationOnly}) &&
                                RevocationAcceptable(cert);
            // A bad signature turns only the signer's image bad; the certificate node's image
            // still follows restOk.
            node.image = restOk && signer.SignatureOk == 1 ? ImageSignerOk : ImageSignerBad;
            nodeOf.push_back(add(node));
            // restOk already needs CertFound to be 1, so a certificate node is added exactly when
            // the certificate was found.
            if (restOk || signer.CertFound == 1) {
                PlannedNode certificate;
                certificate.parent = certificatesGroup;
                certificate.text = name;
                certificate.image = restOk ? ImageCertificateOk : ImageCertificateBad;
                certificate.hasPayload = true;
                certificate.kind = KindCertificate;
                certificate.index = i;
                certificate.lines = CertificateLines(cert);
                add(certificate);
            }
        }
    }
    // The time-mark part reads mark alone; for TimeMarkFile, signers and count are not read.
    if (type == MarkedEnvelope || type == TimeMarkFile) {
        const int marksGroup = add(group("Marca Temporale", ImageMarks));
        PlannedNode date;
        date.parent = marksGroup;
        date.text = TimeMarkNodeText(mark);
        date.image = TimeMarkImage(mark);
        date.hasPayload = true;
        date.kind = KindTimeMark;
        date.lines = TimeMarkLines(mark);
        add(date);
    }
    return plan;
}

ResultRow SplitResultLine(const wxString& line) {
    ResultRow row;
    wxString text = line;
    if (text.StartsWith("ERROR-")) {
        text = text.Mid(text.Find('-') + 1);
        row.failed = true;
    }
    // Splits at the first colon only, so "Ora firma:05 Mar 2021 14:07:09" keeps the whole time as
    // its result. Without a colon the whole text is the check and the result is empty. The right
    // trim drops the padding that aligns labels such as "Verifica Root        :".
    const int colon = text.Find(':');
    row.check = trimmedRight(colon == wxNOT_FOUND ? text : text.Left(colon));
    row.result = colon == wxNOT_FOUND ? wxString() : trimmedRight(text.Mid(colon + 1));
    return row;
}

ToolStates ToolsAfterLoad(DocumentType type) {
    ToolStates tools;
    // Everything starts enabled; 1007 and 1012 are always off after a load because only a
    // selection turns them on. Each id must lie in 1005 to 1012 to index the array.
    tools.fill(true);
    const auto disable = [&tools](std::initializer_list<int> ids) {
        for (int id : ids) tools[id - kFirstTool] = false;
    };
    disable({1007, 1012});
    switch (type) {
        case SignedEnvelope:
            disable({1009, 1011});
            break;
        case MarkedEnvelope:
            disable({1006, 1008, 1009, 1011});
            break;
        case TimeMarkFile:
            disable({1006, 1008, 1009, 1011, 1010});
            break;
        case PlainDocument:
            disable({1010, 1006});
            break;
    }
    return tools;
}

ToolStates ToolsAfterSelection(ToolStates tools, bool hasPayload, int kind) {
    // Only these two tools change, and every other state is kept. 1007 needs a signer of a signed
    // envelope, while 1012 accepts a signer of either envelope kind.
    tools[1007 - kFirstTool] = hasPayload && kind == KindEnvelopeSigner;
    tools[1012 - kFirstTool] = hasPayload && (kind == KindEnvelopeSigner || kind == KindMarkedSigner);
    return tools;
}

}  // namespace desktop
