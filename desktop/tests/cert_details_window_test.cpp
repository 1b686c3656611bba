// The certificate details dialog under the harness's display, on a record
// from each source: the signer of an envelope the library verified, and a
// certificate record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "builtin_images.h"
#include "cert_details.h"
#include "desktop_installation.h"
#include "document_session.h"
#include "engine_bridge.h"
#include "envelope_kit.h"
#include "grown_size.h"
#include "halvard.h"
#include "ostrova.h"
#include "temp_dir.h"
#include "temp_names.h"
#include "text_conversion.h"
#include "wx_strings.h"

namespace {

using desktoptest::utf8;
using testkit::Credential;
namespace env = testkit::envelope;

// The constructor installs the data files and starts a fresh process on the installation's root
// before each test; the destructor stops it. Members are initialised in declaration order, so root
// must stay declared before installation, which is built from it.
class CertDetailsWindowTest : public ::testing::Test {
protected:
    CertDetailsWindowTest() {
        installation.installDataFiles();
        desktoptest::startAsFreshProcess(installation.root());
    }
    ~CertDetailsWindowTest() override { desktoptest::stopAsFreshProcess(); }

    // The signer record the library fills for an envelope of holder.
    TOLM_SIGNER verified(const Credential& holder) {
        // Writes a one-signer envelope of "dettagli" to d.p7m. The library then verifies it,
        // writing the content to d.txt and filling at most 50 records.
        env::EnvelopeSpec spec;
        spec.content = "dettagli";
        spec.signers = {&holder};
        halvard::PKCS7Ptr p7 = env::makeEnvelope(spec);
        testkit::writeFile(dir.file("d.p7m"), env::der(p7.get()));
        TOLM_SIGNER records[50];
        desktop::LibraryCall call;
        const int count = Tolm_VerifyDocument("", dir.file("d.p7m").c_str(), dir.file("d.txt").c_str(), "", "", "", "",
                                              "", "", "", "", 50, 0, records);
        // Only records[0] is returned, so exactly one signer record is expected.
        EXPECT_EQ(count, 1);
        return records[0];
    }
    // Reads both columns of the dialog's field list, row by row, in list order.
    static std::vector<std::pair<std::string, std::string>> rows(frmCertsDetails& dialog) {
        std::vector<std::pair<std::string, std::string>> out;
        wxListCtrl* list = dialog.GetFieldList();
        for (long i = 0; i < list->GetItemCount(); ++i)
            out.emplace_back(utf8(list->GetItemText(i, 0)), utf8(list->GetItemText(i, 1)));
        return out;
    }

    Credential root = testkit::makeRoot("Details Root");
    testkit::DesktopInstallation installation{{{&root}}};
    testkit::TempDir dir;
};

TEST_F(CertDetailsWindowTest, ASignerRecordShowsItsFieldsAndSummary) {
    testkit::CertSpec spec = testkit::signerSpec("Mario", "Rossi", "TINIT-RSSMRA");
    const TOLM_SIGNER signer = verified(root.issue(spec));
    frmCertsDetails dialog(nullptr, &signer, SourceSigner);
    EXPECT_EQ(dialog.GetTitle(), "Info Certificato");
    // The expected size is the designed 465×559 passed through grownSize, not the raw numbers.
    EXPECT_EQ(dialog.GetSize(), desktoptest::grownSize(&dialog, wxSize(465, 559)));
    ASSERT_EQ(dialog.GetNotebook()->GetPageCount(), 2u);
    EXPECT_EQ(dialog.GetNotebook()->GetPageText(0), "Generale");
    EXPECT_EQ(dialog.GetNotebook()->GetPageText(1), "Dettagli");
    EXPECT_EQ(dialog.GetNotebook()->GetSelection(), 0);
    // The details page and the field list carry the same id, 1018.
    EXPECT_EQ(dialog.GetNotebook()->GetPage(1)->GetId(), 1018);
    EXPECT_EQ(dialog.GetFieldList()->GetId(), 1018);
    EXPECT_EQ(dialog.GetFieldName()->GetLabel(), "");

    const auto shown = rows(dialog);
    ASSERT_EQ(shown.size(), 16u);
    // The name shows surname first: the spec's Mario and Rossi appear as "Rossi Mario".
    EXPECT_EQ(shown[0], std::make_pair(std::string("Firmatario"), std::string("Rossi Mario")));
    EXPECT_EQ(shown[1].second, "Ostrova Test");
    EXPECT_EQ(shown[3].second, "TINIT-RSSMRA");
    EXPECT_EQ(shown[5].second, "IT");
    EXPECT_EQ(shown[6].second, "Firma certificato verificata");
    EXPECT_EQ(shown[11].second, "1980/02/29-00:00:00(Z)");
    EXPECT_EQ(shown[12].second, "Nessun Limite");
    EXPECT_EQ(shown[14].second, "Si");
    EXPECT_EQ(shown[15].second, "12345678");

    const std::string summary = utf8(dialog.GetSummary()->ToText());
    EXPECT_NE(summary.find("Rilasciato a:"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Rossi Mario"), std::string::npos) << summary;
    // In the rendered text, the label and the issuer's organisation are separated by " \n".
    EXPECT_NE(summary.find("Rilasciato da: \nOstrova Test"), std::string::npos) << summary;
    EXPECT_NE(summary.find(" al "), std::string::npos) << summary;

    // Selecting a row copies both its texts below the list.
    dialog.Show();
    // The dialog is shown and the event loop yielded, so the selection event is handled before the
    // labels are read.
    dialog.GetNotebook()->SetSelection(1);
    dialog.GetFieldList()->SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxTheApp->Yield(true);
    EXPECT_EQ(dialog.GetFieldName()->GetLabel(), "Codice Fiscale");
    EXPECT_EQ(dialog.GetFieldValue()->GetValue(), "TINIT-RSSMRA");

    // The faces the dialog asks for.
    const wxFont name = dialog.GetFieldName()->GetFont(), value = dialog.GetFieldValue()->GetFont();
    EXPECT_EQ(name.GetFaceName(), "Tahoma");
    EXPECT_EQ(name.GetPointSize(), 8);
    EXPECT_EQ(name.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(value.GetFaceName(), "Tahoma");
    EXPECT_EQ(value.GetPointSize(), 10);
    EXPECT_EQ(value.GetWeight(), wxFONTWEIGHT_BOLD);
}

TEST_F(CertDetailsWindowTest, ACertificateRecordAndACraftedName) {
    TOLM_CERT cert;
    // Zeroing the record makes every unset text empty and every number zero.
    memset(&cert, 0, sizeof cert);
    const char crafted[] = "</FONT><IMG src=\"x.png\">&";
    // memcpy with sizeof crafted copies the terminator too.
    memcpy(cert.CommonName, crafted, sizeof crafted);
    strcpy(cert.Issuer, "/C=IT/O=Ente <b>Certificatore</b>/CN=CA");
    strcpy(cert.NotBefore, "20240101000000Z");
    strcpy(cert.NotAfter, "20290101000000Z");
    strcpy(cert.DateOfBirth, "19800101000000Z");
    cert.CrlStatus = TOLM_CRL_OFFLINE;
    cert.OcspStatus = TOLM_OCSP_OFFLINE;
    cert.QcLimitAmount = 0;
    cert.QcLimitCurrency = 978;

    // Allocated with new because it is shown modally and released with Destroy().
    auto* dialog = new frmCertsDetails(nullptr, &cert, SourceCertificate);
    const auto shown = rows(*dialog);
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown[0].second, crafted);
    EXPECT_EQ(shown[7].second, "Programma in stato OffLine");
    EXPECT_EQ(shown[8].second, "Programma in stato OffLine");
    EXPECT_EQ(shown[11].second, "");  // no birth date from the chooser
    EXPECT_EQ(shown[12].second, "EUR     0.00 ");
    // The name and the issuer are text of the page, not its markup.
    const std::string summary = utf8(dialog->GetSummary()->ToText());
    EXPECT_NE(summary.find(crafted), std::string::npos) << summary;
    // The organisation ends at the next '/', inside the crafted markup.
    EXPECT_NE(summary.find("Ente <b>Certificatore<"), std::string::npos) << summary;
    // From the chooser there is no end date, so " al " is absent.
    EXPECT_EQ(summary.find(" al "), std::string::npos) << summary;

    // "OK" ends the modal loop.
    dialog->CallAfter([dialog] {
        // The click is built with the OK button as its source and processed by that button. It
        // runs from the queue once ShowModal has started its loop.
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        wxWindow* ok = dialog->FindWindow(wxID_OK);
        click.SetEventObject(ok);
        ok->ProcessWindowEvent(click);
    });
    // Returns after the queued click ends the modal loop, so IsModal is false afterwards.
    dialog->ShowModal();
    EXPECT_FALSE(dialog->IsModal());
    dialog->Destroy();
}

}  // namespace
