// The result lines for a certificate's revocation checks, as the document
// window, the report of a check at a date and the certificate details show
// them.
#pragma once

#include <wx/string.h>

// The CRL line for a status the library reported; any value it does not
// list gives the "unknown code" line.
wxString CrlStatusText(int status);
// The same for the OCSP status.
wxString OcspStatusText(int status);
