// The document window's lines, images, tree and tools from records, with
// no window. Run with TZ=UTC and the C.UTF-8 locale (English month names).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_texts_fixture.h"
#include "verification_lines.h"

namespace {

using namespace desktoptest;
using desktop::PlannedNode;
using Lines = std::vector<std::string>;

// Converts each text to UTF-8 so whole line lists compare with EXPECT_EQ and print a readable diff
// on failure.
Lines lines(const wxArrayString& texts) {
    Lines out;
    for (const wxString& text : texts) out.push_back(utf8(text));
    return out;
}

using desktoptest::kAGrave;

using VerificationLines = DocumentTexts;

// The SigningTime "20240229123456Z" adds a third "Ora firma" line, printed as 29 Feb 2024
// 12:34:56. Certificate lines come in a fixed order: CN, signature, validity, type, OCSP, CRL,
// root, time source. The tests below index by that order (4 OCSP, 5 CRL, 7 time). The time-mark
// order differs: CN is fifth, then time, OCSP and CRL at 5, 6 and 7.
TEST_F(VerificationLines, EachNodeKindsLinesWhenEverythingHolds) {
    TOLM_SIGNER signer = goodSigner();
    put(signer.SigningTime, "20240229123456Z");
    EXPECT_EQ(lines(desktop::SignerLines(signer)),
              (Lines{"Verifica firma       :Verificata e Corretta", "Verifica Certificato :Certificato Valido",
                     "Ora firma:29 Feb 2024 12:34:56"}));
    EXPECT_EQ(
        lines(desktop::CertificateLines(signer.SignerCert)),
        (Lines{"CN Certificato :Mario Rossi", "Verifica Firma :Certificato Verificato e Corretto",
               "Verifica periodo validit" + kAGrave + ":Certificato valido ", "Tipo   :Certificato di sottoscrizione",
               "Verifica Ocsp  :Certificato Valido", "Verifica CRL   :Certificato Valido",
               "Verifica Root  :Certificato Verificato e Corretto", "Verifica Ora   :Eseguita tramite server ntp"}));
    EXPECT_EQ(lines(desktop::TimeMarkLines(goodMark())),
              (Lines{"Verifica Marca       :Verificata e Corretta", "Verifica Certificato :Firma Corretta",
                     "Verifica periodo validit" + kAGrave + ":Certificato valido ",
                     "Verifica Root        :Certificato Verificato e Corretto", "CN Certificato       :Test TSA",
                     "Verifica Ora         :Eseguita tramite server ntp", "Verifica OCSP        :Certificato Valido",
                     "Verifica CRL         :Certificato Valido"}));
    EXPECT_EQ(utf8(desktop::TimeMarkNodeText(goodMark())), "Data:29 Feb 2024 12:34:56");
}

// All flags are zeroed except CertFound, so every check fails. CRL -1 yields the
// unknown-return-code text and OCSP -297 yields the invalid-response text. The empty SigningTime
// means only two signer lines. The certificate's time-source line carries no ERROR prefix even on
// the local clock, while the time mark's line further down does.
TEST_F(VerificationLines, EachNodeKindsLinesWhenEverythingFailed) {
    TOLM_SIGNER signer;
    memset(&signer, 0, sizeof signer);
    signer.CertFound = 1;
    signer.SignerCert.CrlStatus = -1;
    signer.SignerCert.OcspStatus = -297;
    put(signer.SignerCert.CommonName, "X");
    EXPECT_EQ(lines(desktop::SignerLines(signer)), (Lines{"ERROR-Verifica firma       :Firma Corrotta",
                                                          "ERROR-Verifica Certificato :Certificato Non Valido"}));
    EXPECT_EQ(
        lines(desktop::CertificateLines(signer.SignerCert)),
        (Lines{"CN Certificato :X",
               "ERROR-Verifica Certificato :Certificato  Corrotto o non valido per la firma digitale",
               "ERROR-Verifica validit" + kAGrave + " temporale:Certificato fuori periodo di validit" + kAGrave,
               "ERROR-Tipo   :Certificato non di sottoscrizione", "ERROR-Verifica Ocsp  :Risposta non Valida",
               "ERROR-Verifica CRL   :Codice di ritorno Sconosciuto", "ERROR-Verifica Root  :Certificato non valido",
               "Verifica Ora   :Eseguita tramite orologio locale"}));
    // Without a certificate, the second signer line becomes the no-certificate message instead of
    // the certificate verdict.
    signer.CertFound = 0;
    EXPECT_EQ(lines(desktop::SignerLines(signer))[1], "ERROR-Nessun certificato associabile con la firma");

    // A zeroed mark fails every check. Here CRL 1 reads as revoked and OCSP 6 as suspended.
    TOLM_TIMEMARK mark;
    memset(&mark, 0, sizeof mark);
    mark.TsaCert.CrlStatus = 1;
    mark.TsaCert.OcspStatus = 6;
    EXPECT_EQ(
        lines(desktop::TimeMarkLines(mark)),
        (Lines{"ERROR-Verifica Marca       :Errore nella firma apposta alla marca",
               "ERROR-Verifica Certificato :Firma Corrotta",
               "ERROR-Verifica validit" + kAGrave + " temporale:Certificato fuori periodo di validit" + kAGrave,
               "ERROR-Verifica Root        :Certificato non valido",
               "CN Certificato       :", "ERROR-Verifica Ora         :Eseguita tramite orologio locale",
               "ERROR-Verifica OCSP        :Certificato Sospeso", "ERROR-Verifica CRL        :Certificato Revocato"}));
    // With the token signature now ok, the first line switches to the document-association
    // message, because another zeroed check still fails.
    mark.TokenSignatureOk = 1;
    EXPECT_EQ(lines(desktop::TimeMarkLines(mark))[0],
              "ERROR-Verifica Marca       :Associazione Marca documento errata");
}

// The revocation lines of both node kinds that carry them, and NtpOk.
TEST_F(VerificationLines, RevocationAndTimeSourceLinesFollowTheirOwnRules) {
    // Each row gives the same CRL, OCSP and NtpOk values to a certificate node and to a time
    // mark's TSA certificate, with the expected line for each.
    struct Case {
        int crl, ocsp, ntp;
        const char* certOcsp;
        const char* certCrl;
        const char* certTime;
        const char* markOcsp;
        const char* markCrl;
        const char* markTime;
    };
    const Case cases[] = {
        // Offline: the certificate's OCSP line is not red, the mark's is.
        {-296, -300, 0, "Verifica Ocsp  :Programma in stato OffLine",
         "ERROR-Verifica CRL   :Programma in stato OffLine", "Verifica Ora   :Eseguita tramite orologio locale",
         "ERROR-Verifica OCSP        :Programma in stato OffLine",
         "ERROR-Verifica CRL        :Programma in stato OffLine",
         "ERROR-Verifica Ora         :Eseguita tramite orologio locale"},
        // The presets of a check that did not run.
        {-295, -298, 2, "Verifica Ocsp  :Verifica non eseguita", "Verifica CRL   :Verifica non eseguita",
         "Verifica Ora   :Eseguita tramite orologio locale", "Verifica OCSP        :Verifica non eseguita",
         "Verifica CRL         :Verifica non eseguita", "ERROR-Verifica Ora         :Eseguita tramite orologio locale"},
        {-294, -299, 1, "Verifica Ocsp  :Estenzione non presente", "ERROR-Verifica CRL   :Risposta non Valida",
         "Verifica Ora   :Eseguita tramite server ntp", "Verifica OCSP        :Estenzione non presente",
         "ERROR-Verifica CRL        :Risposta non Valida", "Verifica Ora         :Eseguita tramite server ntp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.crl) + "/" + std::to_string(c.ocsp));
        // The mark's TsaCert is replaced by this same certificate, so both node kinds read
        // identical values.
        TOLM_CERT cert = goodCert();
        cert.CrlStatus = c.crl;
        cert.OcspStatus = c.ocsp;
        // NtpOk 2 reads like 0: only 1 gives the ntp-server line. The mark's local-clock line is
        // red, while the certificate's is not.
        cert.NtpOk = c.ntp;
        const Lines certLines = lines(desktop::CertificateLines(cert));
        EXPECT_EQ(certLines[4], c.certOcsp);
        EXPECT_EQ(certLines[5], c.certCrl);
        EXPECT_EQ(certLines[7], c.certTime);
        TOLM_TIMEMARK mark = goodMark();
        mark.TsaCert = cert;
        const Lines markLines = lines(desktop::TimeMarkLines(mark));
        EXPECT_EQ(markLines[6], c.markOcsp);
        EXPECT_EQ(markLines[7], c.markCrl);
        EXPECT_EQ(markLines[5], c.markTime);
    }
}

// Revoked (1) or suspended (6) from either source is never acceptable. Both offline (-296/-300) is
// acceptable and keeps the ok images 7, 3 and 9. Yet the signer's second line still says "Non
// Valido" in that case, so that line follows a stricter rule than the images. An unrun CRL (-295)
// with a good OCSP is acceptable, but an offline CRL with an unrun OCSP is not.
TEST_F(VerificationLines, ARevokedOrSuspendedStatusFromEitherSourceBlocks) {
    struct Case {
        int crl, ocsp;
        bool acceptable;
        int signerImage, certImage;
        const char* line2;
        int markImage;
    };
    const char* valid = "Verifica Certificato :Certificato Valido";
    const char* invalid = "ERROR-Verifica Certificato :Certificato Non Valido";
    const Case cases[] = {
        {0, 0, true, 7, 3, valid, 9},           {1, 0, false, 8, 4, invalid, 10},
        {0, 1, false, 8, 4, invalid, 10},       {6, 0, false, 8, 4, invalid, 10},
        {0, 6, false, 8, 4, invalid, 10},       {-296, -300, true, 7, 3, invalid, 9},
        {-296, -298, false, 8, 4, invalid, 10}, {-294, -297, false, 8, 4, invalid, 10},
        {-295, 0, true, 7, 3, valid, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.crl) + "/" + std::to_string(c.ocsp));
        TOLM_SIGNER signer = goodSigner();
        signer.SignerCert.CrlStatus = c.crl;
        signer.SignerCert.OcspStatus = c.ocsp;
        EXPECT_EQ(desktop::RevocationAcceptable(signer.SignerCert), c.acceptable);
        EXPECT_EQ(lines(desktop::SignerLines(signer))[1], c.line2);
        TOLM_TIMEMARK mark = goodMark();
        mark.TsaCert.CrlStatus = c.crl;
        mark.TsaCert.OcspStatus = c.ocsp;
        const auto plan = desktop::PlanVerificationTree(&signer, 1, mark, desktop::MarkedEnvelope);
        // Plan order: signer group, certificate group, signer node, certificate node, mark group,
        // date node. The mark's image uses 9 for ok and 10 for failure, and TimeMarkImage agrees
        // with the plan.
        ASSERT_EQ(plan.size(), 6u);  // two groups, signer, certificate, mark group, date
        EXPECT_EQ(plan[2].image, c.signerImage);
        EXPECT_EQ(plan[3].image, c.certImage);
        EXPECT_EQ(plan[5].image, c.markImage);
        EXPECT_EQ(desktop::TimeMarkImage(mark), c.markImage);
    }
}

// A broken signature alone turns only the signer image to 8 and keeps the certificate image at 3.
// Root, validity and non-repudiation failures turn both images bad.
TEST_F(VerificationLines, OtherFailuresChooseTheImages) {
    struct Case {
        const char* name;
        void (*spoil)(TOLM_SIGNER&);
        int signerImage;
        int certImage;  // -1: no certificate node
    };
    const Case cases[] = {
        {"signature only", [](TOLM_SIGNER& s) { s.SignatureOk = 0; }, 8, 3},
        {"root", [](TOLM_SIGNER& s) { s.SignerCert.CertRootOk = 0; }, 8, 4},
        {"validity", [](TOLM_SIGNER& s) { s.SignerCert.CertValidOk = 0; }, 8, 4},
        {"not non-repudiation", [](TOLM_SIGNER& s) { s.SignerCert.NonRepudiationOnly = 0; }, 8, 4},
        {"certificate not found", [](TOLM_SIGNER& s) { s.CertFound = 0; }, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOLM_SIGNER signer = goodSigner();
        c.spoil(signer);
        // An empty mark in a SignedEnvelope adds no mark group, so the plan holds only the two
        // groups and this signer's nodes.
        TOLM_TIMEMARK none{};
        const auto plan = desktop::PlanVerificationTree(&signer, 1, none, desktop::SignedEnvelope);
        EXPECT_EQ(plan[2].image, c.signerImage);
        // Without a found certificate, no certificate node is planned at all.
        if (c.certImage < 0) {
            EXPECT_EQ(plan.size(), 3u);
        } else {
            ASSERT_EQ(plan.size(), 4u);
            EXPECT_EQ(plan[3].image, c.certImage);
        }
    }
}

// Names show as given name, a blank, then surname. A pseudonym takes precedence and gets
// "(Pseudonimo)". Only trailing blanks are cut, so a lone surname keeps its leading blank.
// All-blank names fall back to CommonName plus "(CommonName)". Field bytes are read as Latin-1 and
// re-encoded as UTF-8, for example 0xF2 becomes C3 B2. A 65-byte given name with no terminator is
// shown whole without running into the surname.
TEST_F(VerificationLines, DisplayNames) {
    struct Case {
        const char* name;
        std::string given, surname, pseudonym, common;
        std::string shown;
    };
    const Case cases[] = {
        {"names", "Mario", "Rossi", "", "CN", "Mario Rossi"},
        {"pseudonym wins", "Mario", "Rossi", "Zorro", "CN", "Zorro(Pseudonimo)"},
        {"only a surname", "", "Rossi", "", "CN", " Rossi"},
        {"trailing blanks cut", "Mario  ", "", "", "CN", "Mario"},
        {"only blanks", "  ", " ", "", "Ente Firma", "Ente Firma(CommonName)"},
        {"nothing at all", "", "", "", "", "(CommonName)"},
        {"Latin-1 surname", "Nicol\xF2", "Citt\xE0", "", "CN", "Nicol\xC3\xB2 Citt\xC3\xA0"},
        {"a field without terminator", std::string(65, 'g'), "S", "", "CN", std::string(65, 'g') + " S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOLM_CERT cert = goodCert(c.given, c.surname);
        put(cert.Pseudonym, c.pseudonym);
        put(cert.CommonName, c.common);
        EXPECT_EQ(utf8(desktop::SignerDisplayName(cert)), c.shown);
    }
}

// A plan node's parent is a plan position, not a record index. B (a counter-signer of record 0)
// hangs under position 2, where A's signer node sits. C under B goes to 4, and D under A goes back
// to 2. Signer nodes have kind 2 and carry the value given to goodSigner. Certificate nodes have
// kind 1 and carry the record position, and all of them sit flat under group 1. Kind -1 marks a
// group node without a payload. E has no certificate, so it gets no certificate node.
TEST_F(VerificationLines, TheTreeNestsCounterSignersAndListsCertificatesFlat) {
    // 0 top, 1 under 0, 2 under 1, 3 under 0, 4 top and without certificate.
    TOLM_SIGNER signers[5] = {goodSigner(10), goodSigner(11, 0), goodSigner(12, 1), goodSigner(13, 0), goodSigner(14)};
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) put(signers[i].SignerCert.GivenName, names[i]);
    signers[4].CertFound = 0;
    TOLM_TIMEMARK none{};
    const auto plan = desktop::PlanVerificationTree(signers, 5, none, desktop::SignedEnvelope);
    struct Node {
        int parent;
        std::string text;
        int kind;
        int index;
    };
    const std::vector<Node> expected = {
        {PlannedNode::kUnderRoot, "Firmatari", -1, 0},
        {PlannedNode::kUnderRoot, "Certificati", -1, 0},
        {0, "A Rossi", 2, 10},
        {1, "A Rossi", 1, 0},
        {2, "B Rossi(Controfirma)", 2, 11},
        {1, "B Rossi", 1, 1},
        {4, "C Rossi(Controfirma)", 2, 12},
        {1, "C Rossi", 1, 2},
        {2, "D Rossi(Controfirma)", 2, 13},
        {1, "D Rossi", 1, 3},
        {0, "E Rossi", 2, 14},
    };
    ASSERT_EQ(plan.size(), expected.size());
    for (size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan[i].parent, expected[i].parent);
        EXPECT_EQ(utf8(plan[i].text), expected[i].text);
        EXPECT_EQ(plan[i].hasPayload, expected[i].kind >= 0);
        if (expected[i].kind >= 0) {
            EXPECT_EQ(plan[i].kind, expected[i].kind);
            EXPECT_EQ(plan[i].index, expected[i].index);
        }
    }
    // The same records in a marked envelope: signer kind 3 and the mark.
    const auto marked = desktop::PlanVerificationTree(signers, 5, goodMark(), desktop::MarkedEnvelope);
    ASSERT_EQ(marked.size(), expected.size() + 2);
    EXPECT_EQ(marked[2].kind, desktop::KindMarkedSigner);
    EXPECT_EQ(utf8(marked[11].text), "Marca Temporale");
    EXPECT_EQ(marked[12].parent, 11);
    EXPECT_EQ(marked[12].kind, desktop::KindTimeMark);
    // A time mark alone has no signer groups.
    const auto mark = desktop::PlanVerificationTree(nullptr, 0, goodMark(), desktop::TimeMarkFile);
    ASSERT_EQ(mark.size(), 2u);
    EXPECT_EQ(utf8(mark[1].text), "Data:29 Feb 2024 12:34:56");
}

// Record 0 names a later record (1) and record 1 names 7, which is out of range. Both are placed
// under the signer group at position 0, giving two groups, two signers and two certificates.
TEST_F(VerificationLines, AParentIndexThatIsNoEarlierRecordIsTakenAsTopLevel) {
    TOLM_SIGNER signers[2] = {goodSigner(0, 1), goodSigner(1, 7)};
    TOLM_TIMEMARK none{};
    const auto plan = desktop::PlanVerificationTree(signers, 2, none, desktop::SignedEnvelope);
    ASSERT_EQ(plan.size(), 6u);
    EXPECT_EQ(plan[2].parent, 0);
    EXPECT_EQ(plan[4].parent, 0);
}

// A valid time is 14 digits with an optional Z and must be a real calendar moment: hour 25, 30
// February and 29 February 2023 are rejected, while 29 February 2024 is accepted. A valid time is
// formatted and gets image 9. Any other value is shown raw after "Data:" and gets image 10.
// Reading stops at the 16-byte field even without a terminator.
TEST_F(VerificationLines, GenerationAndSigningTimesAreShownOnlyWhenValid) {
    struct Case {
        const char* name;
        std::string field;  // the 16 bytes of GenTime
        std::string node;
        int image;
    };
    const Case cases[] = {
        {"with Z", "20240229123456Z", "Data:29 Feb 2024 12:34:56", 9},
        {"fourteen digits", "20231231235959", "Data:31 Dec 2023 23:59:59", 9},
        {"empty (malformed in the token)", "", "Data:", 10},
        {"short", "2024022912", "Data:2024022912", 10},
        {"letters", "2024O229123456Z", "Data:2024O229123456Z", 10},
        {"hour 25", "20240228253456Z", "Data:20240228253456Z", 10},
        {"30 February", "20240230123456Z", "Data:20240230123456Z", 10},
        {"29 February 2023", "20230229123456Z", "Data:20230229123456Z", 10},
        {"29 February 2024", "20240229000000Z", "Data:29 Feb 2024 00:00:00", 9},
        {"sixteen bytes without terminator", "20240229123456ZZ", "Data:29 Feb 2024 12:34:56", 9},
        {"sixteen bytes that are no time", "ABCDEFGHIJKLMNOP", "Data:ABCDEFGHIJKLMNOP", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOLM_TIMEMARK mark = goodMark();
        put(mark.GenTime, c.field);
        // The next field's first bytes are not read as part of the time.
        mark.TsaCert.CertSignOk = 0x41414141;
        EXPECT_EQ(utf8(desktop::TimeMarkNodeText(mark)), c.node);
        mark.TsaCert.CertSignOk = 1;
        EXPECT_EQ(desktop::TimeMarkImage(mark), c.image);

        TOLM_SIGNER signer = goodSigner();
        put(signer.SigningTime, c.field);
        const Lines shown = lines(desktop::SignerLines(signer));
        // An empty SigningTime drops the third signer line. Otherwise the line shows the same text
        // as the mark node; substr(5) removes "Data:".
        if (c.field.empty()) {
            EXPECT_EQ(shown.size(), 2u);
        } else {
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_EQ(shown[2], "Ora firma:" + c.node.substr(5));
        }
    }
}

// The text splits at the first colon, and trailing blanks are cut from both parts. Only an
// upper-case "ERROR-" prefix is stripped, and it sets failed. Later hyphens stay in place. A line
// without a colon becomes the check with an empty result, and an empty line gives empty,
// non-failed fields.
TEST_F(VerificationLines, RowsSplitAtTheFirstColon) {
    struct Case {
        std::string line, check, result;
        bool failed;
    };
    const Case cases[] = {
        {"Verifica firma       :Verificata e Corretta", "Verifica firma", "Verificata e Corretta", false},
        {"ERROR-Verifica Root  :Certificato non valido", "Verifica Root", "Certificato non valido", true},
        {"ERROR-Nessun certificato associabile con la firma", "Nessun certificato associabile con la firma", "", true},
        {"Ora firma:29 Feb 2024 12:34:56", "Ora firma", "29 Feb 2024 12:34:56", false},
        {"Verifica periodo:Certificato valido ", "Verifica periodo", "Certificato valido", false},
        {"no colon   ", "no colon", "", false},
        {"ERROR-a-b:c", "a-b", "c", true},
        {"error-lower:x", "error-lower", "x", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const desktop::ResultRow row = desktop::SplitResultLine(FromUtf8(c.line.c_str()));
        EXPECT_EQ(utf8(row.check), c.check);
        EXPECT_EQ(utf8(row.result), c.result);
        EXPECT_EQ(row.failed, c.failed);
    }
}

// The type comes from the last extension, compared without regard to case: p7m is a signed
// envelope, m7m a marked envelope, tsr a time mark, and anything else a plain document. "/d/p7m"
// has no dot, so it is plain.
TEST_F(VerificationLines, ToolsByTypeAndSelection) {
    using T = desktop::ToolStates;
    struct Case {
        const char* path;
        desktop::DocumentType type;
        T afterLoad;
    };
    const Case cases[] = {
        {"/d/a.p7m", desktop::SignedEnvelope, T{1, 1, 0, 1, 0, 1, 0, 0}},
        {"/d/a.P7m", desktop::SignedEnvelope, T{1, 1, 0, 1, 0, 1, 0, 0}},
        {"/d/a.M7M", desktop::MarkedEnvelope, T{1, 0, 0, 0, 0, 1, 0, 0}},
        {"/d/a.tSr", desktop::TimeMarkFile, T{1, 0, 0, 0, 0, 0, 0, 0}},
        {"/d/a.pdf", desktop::PlainDocument, T{1, 0, 0, 1, 1, 0, 1, 0}},
        {"/d/p7m", desktop::PlainDocument, T{1, 0, 0, 1, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktop::DocumentTypeOf(c.path), c.type);
        const T loaded = desktop::ToolsAfterLoad(c.type);
        EXPECT_EQ(loaded, c.afterLoad);
        // Only 1007 and 1012 follow the selection.
        struct Selection {
            bool payload;
            int kind;
            bool counterSign, validateAt;
        };
        const Selection selections[] = {
            {false, 0, false, false}, {true, 0, false, false}, {true, 1, false, false},
            {true, 2, true, true},    {true, 3, false, true},  {true, 4, false, false},
        };
        // Entries 2 and 7 follow the selection. Counter-signing is on only for kind 2, and
        // validating at a date only for kinds 2 and 3, in both cases only with a payload. Every
        // other selection clears both, and reselecting a group node returns exactly the after-load
        // states.
        for (const Selection& s : selections) {
            SCOPED_TRACE(s.kind);
            T expected = loaded;
            expected[2] = s.counterSign;
            expected[7] = s.validateAt;
            EXPECT_EQ(desktop::ToolsAfterSelection(loaded, s.payload, s.kind), expected);
            // Back to a group node: off again.
            EXPECT_EQ(desktop::ToolsAfterSelection(expected, false, 0), loaded);
        }
    }
}

// ContentName strips the last extension and gives an empty string when there is none. The document
// node shows the envelope path and then that content name.
TEST_F(VerificationLines, ContentNameAndDocumentLines) {
    EXPECT_EQ(desktop::ContentName("x.p7m"), "x");
    EXPECT_EQ(desktop::ContentName("/d/a.pdf.p7m"), "/d/a.pdf");
    EXPECT_EQ(desktop::ContentName("/d/noext"), "");
    EXPECT_EQ(lines(desktop::DocumentNodeLines("/d/a.pdf.p7m")),
              (Lines{"Busta    :/d/a.pdf.p7m", "Documento:/d/a.pdf"}));
}

}  // namespace
