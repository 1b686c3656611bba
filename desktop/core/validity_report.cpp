// The report is one line of pieces, each opened by its tab count, as the
// report dialog's HTML window reads it.
#include "validity_report.h"

#include "cert_details_text.h"
#include "ostrova.h"
#include "status_texts.h"
#include "verification_lines.h"

namespace desktop {
namespace {

// Each piece is its tab count followed by the text: piece(2, "<TR>") gives two tabs, then "<TR>".
wxString piece(int tabs, const wxString& text) { return wxString('\t', tabs) + text; }

// installDir is escaped. The name is inserted as is, and callers pass only the literal file names
// from picturesOf.
wxString image(const wxString& installDir, const char* name) {
    return "<IMG src=\"" + EscapeHtml(installDir) + "/bin/image/" + name + "\"></IMG>";
}

struct Pictures {
    const char* signature;
    const char* certificate;
};

// restOk joins the five certificate flags (through AllFlagsOne) with RevocationAcceptable. Rest
// fine and signature 1 gives both good pictures. Rest fine and any other signature value gives a
// bad signature with a good certificate. Otherwise the signature picture is bad, and the
// certificate picture is bad only when the certificate was found.
Pictures picturesOf(const TOLM_SIGNER& signer) {
    const TOLM_CERT& cert = signer.SignerCert;
    const bool restOk =
        AllFlagsOne({signer.CertFound, cert.CertSignOk, cert.CertValidOk, cert.CertRootOk, cert.NonRepudiationOnly}) &&
        RevocationAcceptable(cert);
    if (restOk && signer.SignatureOk == 1) return {"firma_ok.png", "certificati_ok.png"};
    if (restOk) return {"firma_bad.png", "certificati_ok.png"};
    // A signer without its certificate keeps the good certificate picture.
    return {"firma_bad.png", signer.CertFound == 1 ? "certificati_bad.png" : "certificati_ok.png"};
}

// Any status other than good, not checked or no address is prefixed with "ERROR-".
wxString ocspText(int status) {
    const bool plain = status == TOLM_REV_GOOD || status == TOLM_OCSP_NOT_CHECKED || status == TOLM_OCSP_NO_ADDRESS;
    return (plain ? "" : "ERROR-") + OcspStatusText(status);
}

// Same rule as for OCSP, with only good and not checked left without the prefix.
wxString crlText(int status) {
    const bool plain = status == TOLM_REV_GOOD || status == TOLM_CRL_NOT_CHECKED;
    return (plain ? "" : "ERROR-") + CrlStatusText(status);
}

// The label cell is fixed at 20% width and the value cell's opening tag comes from the caller. The
// value is escaped here, the label is not, because it is already markup.
wxString detailRow(const wxString& label, const char* valueCell, const wxString& value) {
    return piece(2, "<TR>") + piece(3, "<TD WIDTH=\"20%\" VALIGN=\"TOP\">") + piece(4, label) + piece(3, "</TD>") +
           piece(3, valueCell) + piece(4, "<FONT Size=\"2\">" + EscapeHtml(value) + "</FONT>") + piece(3, "</TD>") +
           piece(2, "</TR>");
}

// The text is not escaped: a caller with text to escape does it itself, as the validity label does
// with agrave.
wxString label(const wxString& text) { return "<FONT Size=\"2\"><B>" + text + "</B></FONT>"; }

wxString body(const TOLM_SIGNER& signer, const wxDateTime& when, const wxString& installDir) {
    const TOLM_CERT& cert = signer.SignerCert;
    const wxString agrave = app().GetText("1");
    const wxString name = EscapeHtml(SignerDisplayName(cert));
    // agrave enters the value unescaped because detailRow escapes every value. Only the label at
    // 734 escapes it itself.
    const wxString validity =
        cert.CertValidOk == 1 ? wxString("Certificato valido ") : "Certificato fuori periodo di validit" + agrave;
    const wxString signature = cert.CertSignOk == 1 ? "Certificato Verificato e Corretto"
                                                    : "Certificato  Corrotto o non valido per la firma digitale";
    const wxString rootText = cert.CertRootOk == 1 ? "Certificato Verificato e Corretto" : "Certificato non valido";
    const wxString type =
        cert.NonRepudiationOnly == 1 ? "Certificato di sottoscrizione" : "Certificato non di sottoscrizione";
    const wxString timeText = cert.NtpOk == 1 ? "Eseguita tramite server ntp" : "Eseguita tramite orologio locale";
    const Pictures pictures = picturesOf(signer);
    // The first rows align their value to the top. The three rows after the checks row use the
    // plain cell.
    const char* const topCell = "<TD WIDTH=\"80%\" VALIGN=\"TOP\">";
    const char* const cell = "<TD WIDTH=\"80%\">";

    wxString out;
    out += piece(1, "<TABLE WIDTH=\"100%\">") + piece(2, "<TR>") + piece(3, "<TD>");
    out += piece(4, "<FONT SIZE=\"3\"><B>VERIFICA VALIDITA' FIRMA</B></FONT><BR><FONT SIZE=\"4\" COLOR=\"red\">" +
                        name + "</FONT><BR><FONT SIZE=\"3\"><B>AL</B></FONT><BR><FONT SIZE=\"4\" COLOR=\"red\">" +
                        EscapeHtml(ReportDateText(when)) + "</FONT>");
    out += piece(3, "</TD>") + piece(2, "</TR>") + piece(1, "</TABLE>");
    out += piece(1, "<TABLE>") + piece(2, "<TR>");
    out += piece(3, "<TD ALINGN=\"CENTER\">") + piece(4, image(installDir, pictures.signature)) + piece(3, "</TD>");
    out += piece(3, "<TD ALINGN=\"CENTER\">") + piece(4, image(installDir, pictures.certificate)) + piece(3, "</TD>");
    out += piece(2, "</TR>") + piece(1, "</TABLE>");

    out += piece(1, "<TABLE WIDTH=\"100%\">");
    out += piece(2, "<TR>") + piece(3, "<TD COLSPAN=\"2\" HEIGHT=\"20\">") + piece(3, "</TD>") + piece(2, "</TR>");
    out += detailRow(label("CN Certificato:"), topCell, SignerDisplayName(cert));
    out += detailRow(label("Verifica periodo di validit" + EscapeHtml(agrave) + ":"), topCell, validity);
    out += detailRow(label("Verifica Firma:"), topCell, signature);
    out += detailRow(label("Verifica Root:"), topCell, rootText);
    out += detailRow(label("Tipo:"), topCell, type);
    // The signing-time row appears only when SigningTime is not an empty string.
    if (signer.SigningTime[0] != 0) out += detailRow(label("Ora firma:"), topCell, SigningTimeLine(signer));
    out += detailRow(label("Verifiche:"), topCell, ocspText(cert.OcspStatus));
    // Rows with empty labels continue the "Verifiche:" list: CRL, then root, on their own lines.
    out += detailRow(label(""), cell, crlText(cert.CrlStatus));
    out += detailRow(label(""), cell, rootText);
    out += detailRow(label("Verifica ora:"), cell, timeText);
    out += piece(2, "<TR>") + piece(3, "<TD COLSPAN=\"2\">") + piece(3, "</TD>") + piece(2, "</TR>");
    out += piece(1, "</TABLE>");
    return out;
}

}  // namespace

wxString ReportDateText(const wxDateTime& when) {
    // Local time is used. The month is 0-based, hence the +1. Day and month are padded to two
    // digits but the time parts are not: 9 hours 5 minutes 3 seconds appear as "9:5:3".
    const wxDateTime::Tm tm = when.GetTm(wxDateTime::Local);
    return wxString::Format("%02d/%02d/%d %d:%d:%d", tm.mday, static_cast<int>(tm.mon) + 1, tm.year, tm.hour, tm.min,
                            tm.sec);
}

wxString ValidityReport(const TOLM_SIGNER* signers, int count, int index, const wxDateTime& when,
                        const wxString& installDir) {
    wxString report = "<HTML>";
    // An index below 0 or at or past count, which includes count 0, reads no signer and gives just
    // "<HTML></HTML>".
    if (index >= 0 && index < count) report += body(signers[index], when, installDir);
    return report + "</HTML>";
}

}  // namespace desktop
