// The three signing operations of the desktop program: new envelopes for a
// list of files, a parallel signature on an envelope, and a counter-signature
// of one signer of an envelope. Each makes sure the configured certificate
// can be used (else offers the certificate chooser), asks for the PIN,
// settles the output names, calls the library with every window disabled
// under the busy notice "Attendere Prego", and shows the outcome's box,
// owned by parent, once the notice is gone. No box on success: the caller
// opens or announces what was written.
//
// Card certificates sign with the card the availability check found (its
// SlotId and TokenIndex), remote ones with the cached account password and
// the typed text as one-time code. The typed text is cleared after the last
// library call.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include "halvard.h"

class wxWindow;

// Signs every input into an envelope and returns those written, in input
// order. outputs: empty (each output is the input + ".p7m" in the output
// folder) or one name per input (an input without one is treated as if no
// names were given). askFolder: the output folder is asked
// (AskOutputFolder) for the first input; with SaveMode "0" every output
// then goes beside its own input. An output that exists is confirmed or
// renamed in the save dialog first; a cancel there stops the batch with
// what was written so far. A refused or blocked PIN stops the batch; any
// other failure removes that output (unless it existed before) and goes on.
wxArrayString SignFiles(wxWindow* parent, const wxArrayString& inputs, const wxArrayString& outputs, bool askFolder);

// The envelope with one more top-level signer, written (through a
// temporary beside it) to the envelope's name in the output folder, which
// with SaveMode "0" is the envelope itself once the save dialog confirmed
// it. The path written, or "" when nothing was written.
wxString AddSignature(wxWindow* parent, const wxString& envelope);

// As AddSignature, with a counter-signature of the signer at flat index
// target of signers (signerCount records as the envelope's check filled
// them, capacity 50), which the library may rewrite.
wxString CounterSign(wxWindow* parent, const wxString& envelope, int signerCount, int target, TOLM_SIGNER* signers);
