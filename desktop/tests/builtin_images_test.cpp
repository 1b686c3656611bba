// The built-in images as compiled in, without a display: every name the
// windows ask for has a PNG that decodes to 32 x 32 pixels on a transparent
// ground, and nothing else is compiled in.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "builtin_images.h"

namespace {

// Every name the windows ask for.
const char* const kNames[] = {
    "add_pen",
    "vellumark",
    "busta_aperta",
    "busta_chiusa",
    "certificati",
    "certificati_ok",
    "certificati_bad",
    "certificati_cerca",
    "chip",
    "clock",
    "clock_pen",
    "controfirma",
    "esci",
    "esporta",
    "firma",
    "firma_ok",
    "firma_bad",
    "firmatari",
    "info",
    "lucchetto",
    "marca_ok",
    "marca_bad",
    "marche",
    "open",
    "pen",
    "selezionabusta",
    "visualize",
    "wizard",
};

class BuiltinImageFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    }
};

TEST_F(BuiltinImageFiles, EveryNameDecodesTo32x32WithAlpha) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const wxImage image = DecodeBuiltinImage(name);
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(image.GetWidth(), 32);
        ASSERT_EQ(image.GetHeight(), 32);
        ASSERT_TRUE(image.HasAlpha());
        // Drawn on a transparent ground: some pixels show it, some cover it.
        const unsigned char* alpha = image.GetAlpha();
        EXPECT_EQ(*std::min_element(alpha, alpha + 32 * 32), 0);
        EXPECT_EQ(*std::max_element(alpha, alpha + 32 * 32), 255);
    }
}

TEST_F(BuiltinImageFiles, OnlyTheNamedImagesAreCompiledInAndNoTwoAreAlike) {
    std::multiset<std::string> names;
    std::set<std::string> contents;
    for (size_t i = 0; i < kBuiltinImageDataCount; ++i) {
        const BuiltinImageData& data = kBuiltinImageData[i];
        names.insert(data.name);
        contents.insert(std::string(reinterpret_cast<const char*>(data.bytes), data.size));
    }
    EXPECT_EQ(names, std::multiset<std::string>(std::begin(kNames), std::end(kNames)));
    EXPECT_EQ(contents.size(), kBuiltinImageDataCount);
}

}  // namespace
