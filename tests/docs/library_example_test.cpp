// The C example of docs/library.md, taken from the page as it stands,
// compiled as plain C99 against halvard.h and run against a SoftHSM2 card in
// a test installation: the page cannot drift from the interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cms_kit.h"
#include "desktop_installation.h"
#include "pki_kit.h"
#include "run_program.h"
#include "softhsm.h"
#include "temp_dir.h"

namespace {

// The one ```c block of the page.
std::string codeOf(const std::string& page) {
    // Looks for the block that opens with "\n```c\n". An empty result means no block, no closing
    // fence, or a second block, and the test treats all three as failure.
    const std::string open = "\n```c\n";
    const size_t start = page.find(open);
    if (start == std::string::npos) return "";
    const size_t from = start + open.size();
    const size_t end = page.find("\n```", from);
    if (end == std::string::npos) return "";
    if (page.find(open, end) != std::string::npos) return "";  // a second one would go untested
    // The + 1 keeps the line end before the closing fence. For example, on "x\n```c\nint a;\n```"
    // the block starts at 1, from is 7 and end is 13, so the result is "int a;\n".
    return page.substr(from, end - from + 1);
}

TEST(LibraryPageExample, CompilesAsCAndSignsAndVerifies) {
    const std::string code = codeOf(testkit::readFile(LIBRARY_PAGE));
    ASSERT_FALSE(code.empty()) << LIBRARY_PAGE << " holds no single ```c block";
    testkit::TempDir dir;
    testkit::writeFile(dir.file("sign_and_verify.c"), code);
    const std::string libraryFolder = std::filesystem::path(HALVARD_LIBRARY).parent_path().string();
    // Strict C99 with -Werror, so any warning in the page's example fails the test. The rpath lets
    // the program find libhalvard when it runs.
    const testkit::ProgramResult compiled =
        testkit::runProgram({"cc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-I" HALVARD_INCLUDE, "-o",
                             dir.file("sign_and_verify"), dir.file("sign_and_verify.c"), "-L" + libraryFolder,
                             "-lhalvard", "-Wl,-rpath," + libraryFolder});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.output;

    // A software card holding an identity "01" issued by a test root. The installation below
    // trusts that root and lists the SoftHSM2 module.
    testkit::pkcs11::SoftHsm hsm;
    const testkit::pkcs11::Token card{"Esempio"};
    hsm.createToken(card);
    const testkit::Credential issuer = testkit::makeRoot("Ostrova Test Esempio CA");
    testkit::cms::addCardIdentity(hsm, card, "01", issuer, testkit::signerSpec("Mario", "Rossi", "RSSMRA80A01H501U"));
    testkit::DesktopInstallation::Options options;
    options.roots = {&issuer};
    options.tokens = std::vector<testkit::pkcs11::TokenEntry>{{"SoftHSM2", testkit::pkcs11::kSoftHsmModule}};
    const testkit::DesktopInstallation installation(options);
    testkit::writeFile(dir.file("contract.txt"), "The parties agree.\n");

    const struct {
        const char* name;
        std::string pin;
        int exitCode;
        const char* printed;
    } rows[] = {
        {"the card's PIN", card.pin, 0, "signature good, trusted root yes"},
        {"a wrong PIN", "000000", 1, "Tolm_SignDocument: -207"},
    };
    // The right PIN must sign and verify. A wrong PIN must exit with 1 and print the library's
    // error code.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed before each row, so an envelope left by the good row cannot hide a wrong-PIN run
        // that should write none.
        std::filesystem::remove(dir.file("contract.txt.p7m"));
        testkit::ProgramRun how;
        // The example program reads the PIN from its standard input.
        how.input = row.pin + "\n";
        const testkit::ProgramOutput run =
            testkit::runProgram({dir.file("sign_and_verify"), std::to_string(hsm.slotOf(card.label)), "0", "01",
                                 dir.file("contract.txt"), dir.file("contract.txt.p7m"), dir.file("content.out")},
                                how);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_NE(run.out.find(row.printed), std::string::npos) << run.out;
        if (row.exitCode != 0) {
            EXPECT_FALSE(std::filesystem::exists(dir.file("contract.txt.p7m")));
            continue;
        }
        EXPECT_NE(run.out.find("Mario"), std::string::npos) << run.out;
        EXPECT_EQ(testkit::readFile(dir.file("content.out")), "The parties agree.\n");
        // The envelope is checked a second time by OpenSSL against the issuer's certificate alone,
        // without the library under test.
        testkit::writeFile(dir.file("issuer.pem"), issuer.certPem());
        const testkit::ProgramResult independent = testkit::cms::opensslVerify(
            dir.file("contract.txt.p7m"), {dir.file("issuer.pem"), true, dir.file("independent.out")});
        EXPECT_EQ(independent.exitCode, 0) << independent.output;
        EXPECT_EQ(testkit::readFile(dir.file("independent.out")), "The parties agree.\n");
    }
}

}  // namespace
