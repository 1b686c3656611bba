// The desktop's shipped data files, copied into an installation as the
// installation lays them out: the language table gives the messages'
// letters, the licence is UTF-8 text, the pictures decode, and the report
// images are the built-in images of their names.
#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <string>

#include "builtin_images.h"
#include "desktop_installation.h"
#include "offline_question.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "text_conversion.h"

namespace {

// Builds options with an empty language file, so a table can load later only from the copy that
// installDataFiles puts into the installation.
testkit::DesktopInstallation::Options withoutLanguageTable() {
    testkit::DesktopInstallation::Options options;
    options.languages = "";  // only the shipped copy can make the table load
    return options;
}

// Decodes the bytes as PNG straight from memory. This needs the PNG handler that SetUpTestSuite
// registers; bytes that do not decode give an image whose IsOk is false.
wxImage decoded(const std::string& bytes) {
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return wxImage(in, wxBITMAP_TYPE_PNG);
}

// Looks up the compiled-in image table by exact name. An unknown name returns an empty string,
// which matches only an empty installed file, so the comparison fails rather than the lookup.
std::string compiledIn(const std::string& name) {
    for (size_t i = 0; i < kBuiltinImageDataCount; ++i)
        if (name == kBuiltinImageData[i].name)
            return std::string(reinterpret_cast<const char*>(kBuiltinImageData[i].bytes), kBuiltinImageData[i].size);
    return std::string();
}

class InstalledData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Adds the PNG handler only when none is registered, so suites running in one process do
        // not add it twice.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    }
    // Each test gets a fresh installation whose data files the constructor copies in before the
    // test body runs.
    InstalledData() { installation.installDataFiles(); }

    // A missing file records a failure but is still read, so the calling test goes on and reports
    // its own mismatch too.
    std::string installed(const std::string& name) const {
        const std::string path = installation.root() + name;
        EXPECT_TRUE(testkit::fileExists(path)) << path;
        return testkit::readFile(path);
    }

    testkit::DesktopInstallation installation{withoutLanguageTable()};
};

TEST_F(InstalledData, TheShippedTableGivesTheNetworkQuestion) {
    Ostrova app;
    ASSERT_TRUE(app.LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
    const wxString question =
        FromUtf8("Non \xC3\xA8 stato possibile connettersi ad internet\nPassare alla modalit\xC3\xA0 OffLine ?");
    // The script expects exactly this message, caption and style, and answers No. AskOfflineMode
    // returning 0 shows that the message text was found in the installed table.
    testkit::ScriptedPrompts prompts({{question, "Stato Connessione...", wxYES_NO | wxICON_QUESTION, wxNO}});
    EXPECT_EQ(AskOfflineMode(), 0);
}

TEST_F(InstalledData, TheLicenceIsUtf8Text) {
    const std::string bytes = installed("lib/license.txt");
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    ASSERT_FALSE(text.empty());
    // The text must round-trip through wxString to the very same bytes, so no byte of the file may
    // be lost or replaced on the way.
    EXPECT_EQ(std::string(text.utf8_str()), bytes);
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
}

TEST_F(InstalledData, TheSplashPictureDecodes) {
    const wxImage logo = decoded(installed("bin/logo.png"));
    ASSERT_TRUE(logo.IsOk());
    // Both sides must exceed 32 pixels, so a tiny image does not pass for the splash picture.
    EXPECT_GT(logo.GetWidth(), 32);
    EXPECT_GT(logo.GetHeight(), 32);
}

TEST_F(InstalledData, TheReportImagesAreTheBuiltinOnes) {
    for (const char* name : {"firma_ok", "firma_bad", "certificati_ok", "certificati_bad"}) {
        SCOPED_TRACE(name);
        const std::string bytes = installed(std::string("bin/image/") + name + ".png");
        EXPECT_TRUE(decoded(bytes).IsOk());
        // Requires the installed file to be the exact compiled-in bytes, not merely some PNG that
        // decodes.
        EXPECT_TRUE(bytes == compiledIn(name)) << "not the built-in image";
    }
}

}  // namespace
