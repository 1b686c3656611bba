// The caps of the engine-settings mirrors and the refusal of a text that
// would not be stored as typed.
#include "mirror_limits.h"

#include <cstring>
#include <string>

#include "text_conversion.h"

namespace desktop {

size_t mirrorCap(MirrorField field) {
    static const size_t caps[] = {256, 32, 16, 32, 64, 8, 32, 32, 64, 8, 32, 32};
    static_assert(sizeof caps / sizeof caps[0] == static_cast<size_t>(MirrorField::Socks5Password) + 1);
    return caps[static_cast<size_t>(field)];
}

wxString MirrorRefusal(const std::vector<MirrorText>& texts) {
    for (const MirrorText& t : texts) {
        const wxString field = "Il campo \"" + t.label + "\" della pagina \"" + t.page + "\" ";
        const size_t cap = mirrorCap(t.field);
        // Measured on the wiped copy the save makes: passwords are among them.
        const LocalCopy bytes(t.text, LocalCopy::Secret);
        if (strlen(bytes.get()) > cap)
            return field + "supera la lunghezza massima di " + std::to_string(cap) + " byte.";
        if (t.text.find_first_of("\r\n") != wxString::npos) return field + "contiene un ritorno a capo.";
    }
    return wxString();
}

}  // namespace desktop
