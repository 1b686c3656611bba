// Signing files into temporary envelopes and time-marking those into ".m7m"
// envelopes: the command line's "-mfm", and the steps the operation chooser
// and the wizard share with it.
#pragma once

#include <wx/arrstr.h>

class wxWindow;

// One temporary envelope name per input, in the private temporary folder;
// whatever was written under them is deleted by Remove and at the latest
// when the object goes away.
class SigningTemporaries {
public:
    explicit SigningTemporaries(size_t count);
    ~SigningTemporaries();
    SigningTemporaries(const SigningTemporaries&) = delete;
    SigningTemporaries& operator=(const SigningTemporaries&) = delete;

    const wxArrayString& Names() const { return names_; }
    // For each signed temporary, the output of the input it was made for
    // (by name: an earlier signing that failed leaves no gap in signedNames).
    wxArrayString OutputsOf(const wxArrayString& signedNames, const wxArrayString& outputs) const;
    void Remove();

private:
    wxArrayString names_;
};

// Shows each input (in frame, the main window, or handed to the first
// instance without one), signs them and time-marks the envelopes into input + ".m7m" in the
// output folder asked for the first input (beside each input unless
// SaveMode is "1" or "2"). The ".m7m" files written; the success box when
// there are any.
wxArrayString SignAndMarkFiles(wxWindow* frame, const wxArrayString& inputs);
