// The report of a check at a chosen date from records, and the copy and
// wildcard of an extraction, with no window. Run with TZ=UTC.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "content_extraction.h"
#include "document_texts_fixture.h"
#include "status_texts.h"
#include "validity_report.h"

namespace {

using namespace desktoptest;

// Fixed check date passed to every report in this file; with TZ=UTC it is printed as 05/03/2024
// 7:8:9, as the date test below expects.
const wxDateTime kWhen(5, wxDateTime::Mar, 2024, 7, 8, 9);

// Builds the report for a one-record array at index 0 and converts it to UTF-8 so tests compare
// plain strings. The default install folder "/opt/v" is the prefix that images() expects in every
// image path.
std::string report(const TOLM_SIGNER& signer, const std::string& installDir = "/opt/v") {
    return utf8(desktop::ValidityReport(&signer, 1, 0, kWhen, FromUtf8(installDir.c_str())));
}

// Counts the entries whose names do not start with a dot, so "." and ".." are never counted. A
// folder that cannot be opened gives 0, because the loop condition yields nullptr when d is null.
size_t entriesIn(const std::string& folder) {
    size_t count = 0;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d != nullptr ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++count;
    if (d != nullptr) closedir(d);
    return count;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Expected HTML of two neighbouring table cells: the signature image, then the certificate image,
// both under /opt/v/bin/image. holds() is a plain substring match, so every tab and the ALINGN
// spelling must match the report output exactly.
std::string images(const std::string& first, const std::string& second) {
    return "\t\t\t\t<IMG src=\"/opt/v/bin/image/" + first + "\"></IMG>\t\t\t</TD>\t\t\t<TD ALINGN=\"CENTER\">" +
           "\t\t\t\t<IMG src=\"/opt/v/bin/image/" + second + "\"></IMG>";
}

using ValidityReport = DocumentTexts;

// Each case starts from goodSigner() and applies one change. Revoked (CRL 1) or suspended (OCSP 6)
// from either source turns both images bad. An unusable CRL with a good OCSP, or both sources
// offline, keeps both images ok. A broken signature or an absent certificate only turns the
// signature image bad.
TEST_F(ValidityReport, ImagesFollowTheRevocationRule) {
    struct Case {
        const char* name;
        void (*change)(TOLM_SIGNER&);
        const char *signature, *certificate;
    };
    const Case cases[] = {
        {"all good", [](TOLM_SIGNER&) {}, "firma_ok.png", "certificati_ok.png"},
        {"signature broken", [](TOLM_SIGNER& s) { s.SignatureOk = 0; }, "firma_bad.png", "certificati_ok.png"},
        {"expired", [](TOLM_SIGNER& s) { s.SignerCert.CertValidOk = 0; }, "firma_bad.png", "certificati_bad.png"},
        {"no certificate", [](TOLM_SIGNER& s) { s.CertFound = 0; }, "firma_bad.png", "certificati_ok.png"},
        {"CRL revoked, OCSP good", [](TOLM_SIGNER& s) { s.SignerCert.CrlStatus = 1; }, "firma_bad.png",
         "certificati_bad.png"},
        {"OCSP suspended, CRL good", [](TOLM_SIGNER& s) { s.SignerCert.OcspStatus = 6; }, "firma_bad.png",
         "certificati_bad.png"},
        {"CRL unusable, OCSP good", [](TOLM_SIGNER& s) { s.SignerCert.CrlStatus = -294; }, "firma_ok.png",
         "certificati_ok.png"},
        {"both offline",
         [](TOLM_SIGNER& s) {
             s.SignerCert.CrlStatus = -296;
             s.SignerCert.OcspStatus = -300;
         },
         "firma_ok.png", "certificati_ok.png"},
        {"neither checked",
         [](TOLM_SIGNER& s) {
             s.SignerCert.CrlStatus = -295;
             s.SignerCert.OcspStatus = -298;
         },
         "firma_bad.png", "certificati_bad.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOLM_SIGNER signer = goodSigner();
        c.change(signer);
        // On failure the whole report is streamed into the message, so the actual cells can be
        // compared with the expected fragment.
        EXPECT_TRUE(holds(report(signer), images(c.signature, c.certificate))) << report(signer);
    }
}

// The "ERROR-" prefix here is only part of the text. The image rule above still treats CRL -294
// with a good OCSP as ok, even though this table gives that CRL text the prefix.
TEST_F(ValidityReport, RevocationTextsCarryErrorUnlessPlain) {
    struct Case {
        int ocsp, crl;
        const char *ocspPrefix, *crlPrefix;
    };
    const Case cases[] = {
        {0, 0, "", ""},
        {-298, -295, "", ""},
        {-299, -294, "", "ERROR-"},
        {-300, -296, "ERROR-", "ERROR-"},
        {1, 1, "ERROR-", "ERROR-"},
        {-297, -1, "ERROR-", "ERROR-"},
    };
    for (const Case& c : cases) {
        // The OCSP code differs in every row, so it is enough to identify the failing case.
        SCOPED_TRACE(c.ocsp);
        TOLM_SIGNER signer = goodSigner();
        signer.SignerCert.OcspStatus = c.ocsp;
        signer.SignerCert.CrlStatus = c.crl;
        const std::string html = report(signer);
        // The OCSP text sits in the cell right after the "Verifiche:" label. The CRL text is found
        // through the 80% cell that has no VALIGN.
        EXPECT_TRUE(holds(html,
                          "Verifiche:</B></FONT>\t\t\t</TD>\t\t\t<TD WIDTH=\"80%\" VALIGN=\"TOP\">"
                          "\t\t\t\t<FONT Size=\"2\">" +
                              std::string(c.ocspPrefix) + utf8(OcspStatusText(c.ocsp)) + "</FONT>"))
            << html;
        EXPECT_TRUE(holds(html, "<TD WIDTH=\"80%\">\t\t\t\t<FONT Size=\"2\">" + std::string(c.crlPrefix) +
                                    utf8(CrlStatusText(c.crl)) + "</FONT>"))
            << html;
    }
}

// Emptying both name fields makes the display name fall back to CommonName with the "(CommonName)"
// suffix. The name carries an IMG tag that would look like the ok image if it were not escaped.
// SignatureOk = 0 selects the red headline. The install folder holds &, ", < and > to check that
// image paths are escaped as well.
TEST_F(ValidityReport, EveryInsertedTextIsEscaped) {
    TOLM_SIGNER signer = goodSigner();
    signer.SignerCert.GivenName[0] = 0;
    signer.SignerCert.SurName[0] = 0;
    put(signer.SignerCert.CommonName, "<IMG src=\"image/firma_ok.png\"> & co");
    signer.SignatureOk = 0;
    const std::string html = report(signer, "/opt/a&b\"<>");
    // The raw tag must not appear anywhere, not even inside the escaped name.
    EXPECT_FALSE(holds(html, "<IMG src=\"image/firma_ok.png\">"));
    const std::string name = "&lt;IMG src=&quot;image/firma_ok.png&quot;&gt; &amp; co(CommonName)";
    // The escaped name appears twice: in the red headline and in a size-2 table cell.
    EXPECT_TRUE(holds(html, "<FONT SIZE=\"4\" COLOR=\"red\">" + name + "</FONT><BR>"));
    EXPECT_TRUE(holds(html, "<FONT Size=\"2\">" + name + "</FONT>"));
    EXPECT_TRUE(holds(html, "<IMG src=\"/opt/a&amp;b&quot;&lt;&gt;/bin/image/firma_bad.png\"></IMG>"));
}

// Record 1 is a counter-signer of record 0 with different names, so each index can be told apart
// in the output.
TEST_F(ValidityReport, OnlyTheRecordAtTheIndexAndTheDateInLocalTime) {
    std::vector<TOLM_SIGNER> signers = {goodSigner(0), goodSigner(1, 0)};
    signers[1].SignerCert = goodCert("Carlo", "Verdi");
    const auto build = [&](int index) {
        return utf8(desktop::ValidityReport(signers.data(), 2, index, kWhen, "/opt/v"));
    };
    // An index equal to the count, or a negative index, gives only the empty HTML shell.
    EXPECT_EQ(build(2), "<HTML></HTML>");
    EXPECT_EQ(build(-1), "<HTML></HTML>");
    EXPECT_TRUE(holds(build(1), "Carlo Verdi"));
    EXPECT_FALSE(holds(build(1), "Mario Rossi"));
    // Day and month are zero-padded, but hour, minute and second are not: 7:8:9 here, and 23:59:0
    // on the next line.
    EXPECT_TRUE(holds(build(0), "COLOR=\"red\">05/03/2024 7:8:9</FONT>"));
    EXPECT_EQ(utf8(desktop::ReportDateText(wxDateTime(31, wxDateTime::Dec, 2023, 23, 59, 0))), "31/12/2023 23:59:0");
}

// Only the final path component is searched for an extension. "archive.tar.gz" gives gz, and the
// dot in "/d.x" is ignored. A blank after the dot, or no dot at all, leaves only the catch-all
// entry.
TEST_F(ValidityReport, ExtractionWildcardByTheFileNamesExtension) {
    const struct {
        const char* target;
        const char* wildcard;
    } cases[] = {
        {"/d/report.pdf", "File da Estrarre (*.pdf)|*.pdf|File da Estrarre (*.*)|*"},
        {"/d/archive.tar.gz", "File da Estrarre (*.gz)|*.gz|File da Estrarre (*.*)|*"},
        {"/d/README", "File da Estrarre (*.*)|*"},
        {"/d.x/README", "File da Estrarre (*.*)|*"},
        {"/d/name. ", "File da Estrarre (*.*)|*"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8(desktop::ExtractionWildcard(c.target)), c.wildcard) << c.target;
}

TEST_F(ValidityReport, ContentCopyReplacesWithTheNewFileModeOrLeavesTheTargetAlone) {
    const std::string content = dir.file("content");
    // The content is 200003 bytes, so the copy is not a single short write.
    testkit::writeFile(content, std::string(200000, 'x') + "end");
    const std::string target = dir.file("report.pdf");
    testkit::writeFile(target, "old");
    // umask 022 makes the expected mode 0644. umask returns the previous mask, which is restored
    // right after so later tests are unaffected.
    const mode_t mask = umask(022);
    ASSERT_TRUE(desktop::CopyContentOver(FromUtf8(content.c_str()), FromUtf8(target.c_str())));
    umask(mask);
    EXPECT_EQ(testkit::readFile(target), testkit::readFile(content));
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // A folder in the target's place, or no content: nothing changes and no
    // temporary file stays beside it.
    mkdir(dir.file("folder").c_str(), 0700);
    // A folder in the target's place makes the copy fail.
    EXPECT_FALSE(desktop::CopyContentOver(FromUtf8(content.c_str()), FromUtf8(dir.file("folder").c_str())));
    testkit::writeFile(target, "old");
    // The content source does not exist, so the copy fails and the target keeps "old".
    EXPECT_FALSE(desktop::CopyContentOver(FromUtf8(dir.file("missing").c_str()), FromUtf8(target.c_str())));
    EXPECT_EQ(testkit::readFile(target), "old");
    // Any temporary file left by either failed copy would raise the count to 5.
    EXPECT_EQ(entriesIn(dir.path()), 4u);  // languages.xml, content, report.pdf, folder
}

}  // namespace
