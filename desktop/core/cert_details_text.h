// What the certificate details dialog shows of one certificate record: the
// named fields of its "Dettagli" page and the HTML summary of its
// "Generale" page. Every text taken from the record is read within its
// field's width; in the summary it is HTML-escaped, so a certificate's
// name shows as text and never draws the page.
#pragma once

#include <wx/string.h>

#include <vector>

#include "halvard.h"

// What the record pointer handed to the details dialog points at.
enum CertDetailsSource { SourceCertificate = 0, SourceSigner = 1 };

namespace desktop {

struct DetailRow {
    wxString field;
    wxString value;
};
// The sixteen rows in order.
std::vector<DetailRow> CertDetailRows(const TOLM_CERT& cert, CertDetailsSource source);
// The issuer's organisation from the one-line issuer text: after the first
// "/O=" up to the next '/', the whole line without one; trailing blanks cut.
wxString IssuerOrganisation(const TOLM_CERT& cert);
// & < > " as entities.
wxString EscapeHtml(const wxString& text);
// The summary page; installDir is the installation folder, whose
// "bin/image" holds the two pictures.
wxString CertSummaryPage(const TOLM_CERT& cert, CertDetailsSource source, const wxString& installDir);

}  // namespace desktop
