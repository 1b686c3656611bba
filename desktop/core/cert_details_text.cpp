/*
 * Builds the certificate details a window shows, from a library certificate record: a fixed list
 * of label and value rows, and an HTML summary page. Text fields go through FromLocalField and
 * time fields through formattedTime, so fixed-width fields that fill their whole width without a
 * terminator still read correctly. CertSummaryPage puts each value through EscapeHtml before
 * placing it in the markup, and picks its icon from the root and key-usage flags. Both functions
 * take a CertDetailsSource: only SourceSigner adds the date of birth to the rows and the end date
 * to the page.
 */
#include "cert_details_text.h"

#include <cmath>

#include "currency_code.h"
#include "ostrova.h"
#include "status_texts.h"
#include "text_conversion.h"
#include "time_text.h"

namespace desktop {
namespace {

// The display form of a time field that may fill its width unterminated.
template <size_t N>
wxString formattedTime(const char (&text)[N]) {
    char out[23];
    FormatTimeString(TerminatedTimeField(text).data(), out);
    return FromLocal(out);
}

wxString afterFirstColon(const wxString& text) {
    // The text after the first colon, leading space kept: "OCSP: valido" gives " valido"; text
    // without a colon gives an empty value.
    const int colon = text.Find(':');
    return colon == wxNOT_FOUND ? wxString() : text.Mid(colon + 1);
}

wxString limitValue(const TOLM_CERT& cert) {
    // A negative amount means the certificate sets no limit.
    if (cert.QcLimitAmount < 0) return "Nessun Limite";
    // The amount is scaled by ten to the exponent: amount 5 with exponent 3 gives 5000, printed by
    // "%9.2f " as "  5000.00 " after the currency code.
    const double amount = cert.QcLimitAmount * std::pow(10.0, cert.QcLimitExponent);
    return CurrencyAlphaCode(cert.QcLimitCurrency) + wxString::Format("%9.2f ", amount);
}

// One "label: value" row of the summary's second table.
wxString summaryRow(const char* label, const wxString& value) {
    // The tabs only add whitespace between tags and do not change how the page is drawn.
    return wxString("\t\t<TR>") + "\t\t\t<TD WIDTH=\"20%\" VALIGN=\"TOP\">" + "\t\t\t\t<FONT Size=\"2\"><B>" + label +
           "</B></FONT>" + "\t\t\t</TD>" + "\t\t\t<TD WIDTH=\"80%\" VALIGN=\"TOP\">" + value + "\t\t\t</TD>" +
           "\t\t</TR>";
}

wxString sized(const wxString& text) { return "\t\t\t\t<FONT Size=\"2\">" + text + "</FONT>"; }

}  // namespace

// The rows and their order are always the same; the birth row is still there with an empty value
// unless the source is SourceSigner and the field is not empty.
std::vector<DetailRow> CertDetailRows(const TOLM_CERT& cert, CertDetailsSource source) {
    // The text returned for key "1" is joined onto "Unit" and "Validit" in three of the labels.
    const wxString agrave = app().GetText("1");
    wxString birth;
    if (source == SourceSigner && cert.DateOfBirth[0] != 0) birth = formattedTime(cert.DateOfBirth);
    return {
        {"Firmatario", FromLocalField(cert.CommonName)},
        {"Organizzazione", FromLocalField(cert.OrgName)},
        {"Unit" + agrave + " organizzativa", FromLocalField(cert.OrgUnitName)},
        {"Codice Fiscale", FromLocalField(cert.FiscalCode)},
        {"Titolo", FromLocalField(cert.Title)},
        {"Paese", FromLocalField(cert.CountryName)},
        {"Verifica Firma", cert.CertSignOk == 1 ? "Firma certificato verificata"
                                                : "Certificato corrotto o non valido\nper la firma digitale"},
        {"Verifica OCSP", afterFirstColon(OcspStatusText(cert.OcspStatus))},
        {"Verifica CRL", afterFirstColon(CrlStatusText(cert.CrlStatus))},
        {"Data Inizio Validit" + agrave, formattedTime(cert.NotBefore)},
        {"Data Fine Validit" + agrave, formattedTime(cert.NotAfter)},
        {"Data di  Nascita", birth},
        {"Limite alle Negoziazioni", limitValue(cert)},
        {"Anni di conservazione del certificato da parte della CA", wxString::Format("%d", cert.QcRetentionPeriod)},
        {"Conforme direttiva europea 1999/93/EC", cert.QcCompliance == 1 ? "Si" : "No"},
        {"codice Identificativo", FromLocalField(cert.DnQualifier)},
    };
}

// Takes the value after the first "/O=" up to the next slash: "/C=IT/O=Example CA/CN=Root" gives
// "Example CA". Without "/O=" the whole issuer is kept; trailing whitespace is trimmed either way.
wxString IssuerOrganisation(const TOLM_CERT& cert) {
    wxString issuer = FromLocalField(cert.Issuer);
    const int start = issuer.Find("/O=");
    if (start != wxNOT_FOUND) {
        issuer = issuer.Mid(start + 3);
        const int end = issuer.Find('/');
        if (end != wxNOT_FOUND) issuer = issuer.Left(end);
    }
    return issuer.Trim(true);
}

// Replaces the four characters &, <, > and " with their entities and copies every other character
// as it is.
wxString EscapeHtml(const wxString& text) {
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

wxString CertSummaryPage(const TOLM_CERT& cert, CertDetailsSource source, const wxString& installDir) {
    // The green icon only when both the root check and the non-repudiation flag are 1; any other
    // value gives the red one.
    const bool good = cert.CertRootOk == 1 && cert.NonRepudiationOnly == 1;
    wxString page = "<HTML>";
    page += "\t<TABLE>\t\t<TR>\t\t\t<TD COLSPAN=\"2\" VALIGN=\"TOP\">";
    // The installation folder goes inside the quoted src attribute, so it is escaped like any
    // other value.
    page += "\t\t\t\t<IMG src=\"" + EscapeHtml(installDir) +
            (good ? "/bin/image/certificati_ok.png\"><B> Certificate Information</B></IMG>"
                  : "/bin/image/certificati_bad.png\"><B> Certificate Information</B></IMG>");
    page +=
        "\t\t\t</TD>\t\t</TR>\t</TABLE>\t<TABLE>\t\t<TR>\t\t\t<TD COLSPAN=\"2\" HEIGHT=\"20\" VALIGN=\"TOP\">"
        "\t\t\t</TD>\t\t</TR>";
    page += summaryRow("Rilasciato a:", sized(EscapeHtml(FromLocalField(cert.CommonName))));
    page += summaryRow("Rilasciato da:", sized(EscapeHtml(IssuerOrganisation(cert))));
    const wxString from = EscapeHtml(formattedTime(cert.NotBefore));
    // A signer's certificate shows the whole validity range; any other source shows only the start
    // date.
    page += summaryRow("Valido dal:", source == SourceSigner
                                          ? sized(from + "<B> al </B>" + EscapeHtml(formattedTime(cert.NotAfter)))
                                          : sized(from));
    page += "\t\t<TR>\t\t\t<TD COLSPAN=\"2\" VALIGN=\"TOP\">\t\t\t</TD>\t\t</TR>\t</TABLE></HTML>";
    return page;
}

}  // namespace desktop
