// The certificate details' rows and summary page from records, with no
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert_details_text.h"
#include "document_texts_fixture.h"

namespace {

using namespace desktoptest;

// Converts each DetailRow's field and value to UTF-8 and keeps the order CertDetailRows returns.
// Tests index into this list by position: 11 is the birth date, 12 the limit, 14 the compliance
// row.
std::vector<std::pair<std::string, std::string>> rows(const TOLM_CERT& cert, CertDetailsSource source) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const desktop::DetailRow& row : desktop::CertDetailRows(cert, source))
        out.emplace_back(utf8(row.field), utf8(row.value));
    return out;
}

// Starts from goodCert and fills every optional field, so each of the sixteen rows has a non-empty
// value. The cases below each change one field of this record. QcRetentionPeriod 20 shows as "20"
// and QcCompliance 1 as "Si".
TOLM_CERT detailed() {
    TOLM_CERT cert = goodCert();
    put(cert.OrgName, "Ente");
    put(cert.OrgUnitName, "Ufficio");
    put(cert.FiscalCode, "RSSMRA80A01H501U");
    put(cert.Title, "Dott.");
    put(cert.CountryName, "IT");
    put(cert.DateOfBirth, "19800101000000Z");
    put(cert.DnQualifier, "Q1");
    put(cert.Issuer, "/C=IT/O=Test CA S.p.A./CN=Test CA");
    cert.QcRetentionPeriod = 20;
    cert.QcCompliance = 1;
    return cert;
}

using CertDetailsText = DocumentTexts;

// The signer source gives all sixteen rows in a fixed order. DateOfBirth "19800101000000Z" is laid
// out like the validity dates, as "1980/01/01-00:00:00(Z)".
TEST_F(CertDetailsText, TheSixteenRowsFromEachSource) {
    const TOLM_CERT cert = detailed();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Firmatario", "Mario Rossi"},
        {"Organizzazione", "Ente"},
        {"Unit" + kAGrave + " organizzativa", "Ufficio"},
        {"Codice Fiscale", "RSSMRA80A01H501U"},
        {"Titolo", "Dott."},
        {"Paese", "IT"},
        {"Verifica Firma", "Firma certificato verificata"},
        {"Verifica OCSP", "Certificato Valido"},
        {"Verifica CRL", "Certificato Valido"},
        {"Data Inizio Validit" + kAGrave, "2024/01/01-00:00:00(Z)"},
        {"Data Fine Validit" + kAGrave, "2029/01/01-00:00:00(Z)"},
        {"Data di  Nascita", "1980/01/01-00:00:00(Z)"},
        {"Limite alle Negoziazioni", "Nessun Limite"},
        {"Anni di conservazione del certificato da parte della CA", "20"},
        {"Conforme direttiva europea 1999/93/EC", "Si"},
        {"codice Identificativo", "Q1"},
    };
    EXPECT_EQ(rows(cert, SourceSigner), expected);
    // From the chooser the date of birth is never shown.
    auto chooser = expected;
    // Only the value of row 11 differs between the two sources; its field name stays.
    chooser[11].second = "";
    EXPECT_EQ(rows(cert, SourceCertificate), chooser);
}

// Each case changes one field of the detailed record and checks one row of the signer rows, by the
// positions listed in the test above.
TEST_F(CertDetailsText, ValuesThatDependOnTheRecord) {
    struct Case {
        const char* name;
        void (*change)(TOLM_CERT&);
        size_t row;
        std::string value;
    };
    // QcLimitAmount 5 with QcLimitExponent 4 gives 5 × 10^4, shown as "EUR 50000.00 ". Amount 0 is
    // right-aligned in the same width, "EUR     0.00 ". Both CrlStatus -1 and 12345 give the
    // unknown-code text. Latin-1 byte 0xE0 comes out as UTF-8 C3 A0. A CountryName filled with 'C'
    // and no terminator is expected to show exactly 65 characters.
    const Case cases[] = {
        {"QC limit 0", [](TOLM_CERT& c) { c.QcLimitAmount = 0, c.QcLimitCurrency = 978; }, 12, "EUR     0.00 "},
        {"QC limit with exponent",
         [](TOLM_CERT& c) { c.QcLimitAmount = 5, c.QcLimitCurrency = 978, c.QcLimitExponent = 4; }, 12,
         "EUR 50000.00 "},
        {"CRL offline", [](TOLM_CERT& c) { c.CrlStatus = -296; }, 8, "Programma in stato OffLine"},
        {"CRL not checked", [](TOLM_CERT& c) { c.CrlStatus = -295; }, 8, "Verifica non eseguita"},
        {"CRL error", [](TOLM_CERT& c) { c.CrlStatus = -1; }, 8, "Codice di ritorno Sconosciuto"},
        {"CRL unknown", [](TOLM_CERT& c) { c.CrlStatus = 12345; }, 8, "Codice di ritorno Sconosciuto"},
        {"OCSP offline", [](TOLM_CERT& c) { c.OcspStatus = -300; }, 7, "Programma in stato OffLine"},
        {"signature bad", [](TOLM_CERT& c) { c.CertSignOk = 0; }, 6,
         "Certificato corrotto o non valido\nper la firma digitale"},
        {"not compliant", [](TOLM_CERT& c) { c.QcCompliance = 0; }, 14, "No"},
        {"no birth date", [](TOLM_CERT& c) { c.DateOfBirth[0] = 0; }, 11, ""},
        {"Latin-1 organisation", [](TOLM_CERT& c) { put(c.OrgName, "Citt\xE0"); }, 1, "Citt\xC3\xA0"},
        {"full-width country", [](TOLM_CERT& c) { memset(c.CountryName, 'C', sizeof c.CountryName); }, 5,
         std::string(65, 'C')},
    };
    // Each case starts from a fresh detailed record, so one change never carries into the next.
    // SCOPED_TRACE names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOLM_CERT cert = detailed();
        c.change(cert);
        EXPECT_EQ(rows(cert, SourceSigner)[c.row].second, c.value);
    }
}

// The organisation is the text after the first "/O=", up to the next '/', with trailing spaces
// trimmed. With no "/O=", the whole issuer comes back trimmed. An empty "/O=" at the end gives "".
// For example, "/O=First/O=Second" gives "First".
TEST_F(CertDetailsText, TheIssuersOrganisation) {
    struct Case {
        std::string issuer, organisation;
    };
    const Case cases[] = {
        {"/C=IT/O=Test CA S.p.A./CN=Test CA", "Test CA S.p.A."},
        {"/C=IT/CN=Test CA  ", "/C=IT/CN=Test CA"},
        {"/C=IT/CN=X/O=", ""},
        {"/C=IT/O=Last  ", "Last"},
        {"/O=First/O=Second", "First"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.issuer);
        TOLM_CERT cert = goodCert();
        put(cert.Issuer, c.issuer);
        EXPECT_EQ(utf8(desktop::IssuerOrganisation(cert)), c.organisation);
    }
}

// Builds the exact summary HTML expected from CertSummaryPage with root "/inst". The image sits
// under "/inst/bin/image/", followed by the "Rilasciato a:", "Rilasciato da:" and "Valido dal:"
// rows. The arguments are pasted in unchanged, so callers pass text that is already escaped.
std::string page(const std::string& image, const std::string& name, const std::string& issuer,
                 const std::string& dates) {
    return "<HTML>\t<TABLE>\t\t<TR>\t\t\t<TD COLSPAN=\"2\" VALIGN=\"TOP\">\t\t\t\t<IMG src=\"/inst/bin/image/" + image +
           "\"><B> Certificate Information</B></IMG>\t\t\t</TD>\t\t</TR>\t</TABLE>\t<TABLE>\t\t<TR>\t\t\t<TD "
           "COLSPAN=\"2\" HEIGHT=\"20\" VALIGN=\"TOP\">\t\t\t</TD>\t\t</TR>"
           "\t\t<TR>\t\t\t<TD WIDTH=\"20%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\"><B>Rilasciato a:</B></FONT>\t\t\t</TD>"
           "\t\t\t<TD WIDTH=\"80%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\">" +
           name +
           "</FONT>\t\t\t</TD>\t\t</TR>"
           "\t\t<TR>\t\t\t<TD WIDTH=\"20%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\"><B>Rilasciato da:</B></FONT>\t\t\t</TD>"
           "\t\t\t<TD WIDTH=\"80%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\">" +
           issuer +
           "</FONT>\t\t\t</TD>\t\t</TR>"
           "\t\t<TR>\t\t\t<TD WIDTH=\"20%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\"><B>Valido dal:</B></FONT>\t\t\t</TD>"
           "\t\t\t<TD WIDTH=\"80%\" VALIGN=\"TOP\">\t\t\t\t<FONT Size=\"2\">" +
           dates +
           "</FONT>\t\t\t</TD>\t\t</TR>"
           "\t\t<TR>\t\t\t<TD COLSPAN=\"2\" VALIGN=\"TOP\">\t\t\t</TD>\t\t</TR>\t</TABLE></HTML>";
}

// From the signer, the dates row joins the start and end with "<B> al </B>". From the chooser, it
// shows the start date only. Clearing CertRootOk or NonRepudiationOnly switches the image to
// certificati_bad.png.
TEST_F(CertDetailsText, TheSummaryPageWhole) {
    TOLM_CERT cert = detailed();
    EXPECT_EQ(utf8(desktop::CertSummaryPage(cert, SourceSigner, "/inst")),
              page("certificati_ok.png", "Mario Rossi", "Test CA S.p.A.",
                   "2024/01/01-00:00:00(Z)<B> al </B>2029/01/01-00:00:00(Z)"));
    EXPECT_EQ(utf8(desktop::CertSummaryPage(cert, SourceCertificate, "/inst")),
              page("certificati_ok.png", "Mario Rossi", "Test CA S.p.A.", "2024/01/01-00:00:00(Z)"));
    // Unary plus turns each captureless lambda into a plain function pointer, so both have one
    // type in the braced list.
    for (auto spoil : {+[](TOLM_CERT& c) { c.CertRootOk = 0; }, +[](TOLM_CERT& c) { c.NonRepudiationOnly = 0; }}) {
        TOLM_CERT bad = detailed();
        spoil(bad);
        EXPECT_EQ(utf8(desktop::CertSummaryPage(bad, SourceCertificate, "/inst")),
                  page("certificati_bad.png", "Mario Rossi", "Test CA S.p.A.", "2024/01/01-00:00:00(Z)"));
    }
}

// In the name, the issuer's organisation and the dates, the characters &, <, > and " become
// entities. The organisation here ends at "/CN", so it is "A<B>\"C\"&D" before escaping.
TEST_F(CertDetailsText, RecordTextsAreEscapedInTheSummary) {
    TOLM_CERT cert = detailed();
    put(cert.CommonName, "</FONT><IMG src=\"x.png\">&");
    put(cert.Issuer, "/O=A<B>\"C\"&D/CN=x");
    put(cert.NotBefore, "<b>");
    const std::string shown = utf8(desktop::CertSummaryPage(cert, SourceCertificate, "/inst"));
    EXPECT_EQ(shown, page("certificati_ok.png", "&lt;/FONT&gt;&lt;IMG src=&quot;x.png&quot;&gt;&amp;",
                          "A&lt;B&gt;&quot;C&quot;&amp;D", "&lt;b&gt;"));
    // A root containing a quote must not appear raw in the page; only its absence is checked.
    EXPECT_EQ(utf8(desktop::CertSummaryPage(cert, SourceCertificate, "/in\"st")).find("/in\"st"), std::string::npos);
    // The list shows the name as it is.
    EXPECT_EQ(rows(cert, SourceCertificate)[0].second, "</FONT><IMG src=\"x.png\">&");
}

}  // namespace
