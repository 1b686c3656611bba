// The HTML report of a check at a chosen date for one signer of the
// window's records. Every text put into it is escaped, so a certificate
// name holding markup shows as text and never draws the report's pictures.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

#include "halvard.h"

namespace desktop {

// "<HTML>", the body for the record at position index (none when index is
// outside 0 to count - 1), "</HTML>". when: the chosen date-time, shown in
// local time; installDir: the folder whose "bin/image" holds the pictures.
wxString ValidityReport(const TOLM_SIGNER* signers, int count, int index, const wxDateTime& when,
                        const wxString& installDir);

// The day and time as the report shows them: "dd/mm/yyyy h:m:s", local.
wxString ReportDateText(const wxDateTime& when);

}  // namespace desktop
