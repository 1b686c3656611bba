// tessut as scripts run it: arguments and an installation in, standard
// output bytes, exit status and the files of the working folder out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tessut_fixture.h"

namespace tessuttest {
namespace {

// The exact text every rejected command line must print on standard output, compared byte for
// byte, always with exit status 1.
const std::string kUsage =
    "Usage: \n"
    "tessuts <command> options\n"
    "list command:\n"
    "l: print list of cert\n"
    "xl: print xml list of cert\n"
    "s: sign file use \"src dst cert slot token pin\"\n"
    "m: mark file use \"src dst url user password\"\n"
    "m7: mark file use m7m \"src dst url user password\"\n"
    "d: separates an m7m into a p7m (dst1) and a tsr (dst2) file use \"src dst1 dst2\"\n"
    "rs: sign file use remote machine \"src dst cert url username pin pintosign domain\"\n";

// Every expected XML listing starts with this declaration; kNoCardXml, cardsXml and the listing
// cases all put it first.
const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Carta's lines of "l" and its CERT elements.
std::string cartaText(const std::string& serial) {
    // One "Seriale carta" line, then a four-line block for each id in world().cartaCertIds,
    // numbered from 0; for example, two ids give blocks "Cert n:0" and "Cert n:1", both with
    // world().cartaSlot and Token 0.
    std::string text = "Seriale carta " + serial + "\n";
    for (size_t j = 0; j < world().cartaCertIds.size(); ++j)
        text += "Cert n:" + std::to_string(j) + "\nSlot:" + world().cartaSlot +
                "\nToken:0\nCert:" + world().cartaCertIds[j] + "\n";
    return text;
}

// The XML form of cartaText: one CERT element of four FIELD elements per id, in the same order and
// numbering, with no line breaks inside the CARD.
std::string cartaXml(const std::string& serial) {
    std::string xml = "<CARD SERIAL=\"" + serial + "\">";
    for (size_t j = 0; j < world().cartaCertIds.size(); ++j)
        xml += "<CERT><FIELD NAME=\"CERT_NR\" VAL=\"" + std::to_string(j) + "\"/><FIELD NAME=\"SLOT\" VAL=\"" +
               world().cartaSlot + "\"/><FIELD NAME=\"TOKEN\" VAL=\"0\"/><FIELD NAME=\"NICK\" VAL=\"" +
               world().cartaCertIds[j] + "\"/></CERT>";
    return xml + "</CARD>";
}

// The two cards in the order "l" must print them: the card with certificates first, then the card
// of kVuotaSerial with its "no certs " line.
std::string cardsText() { return cartaText(kCartaSerial) + "Seriale carta " + kVuotaSerial + "\nno certs \n"; }

// The same two cards as XML: the empty card becomes a NO_CERTS element, and a single newline
// follows the closing CARDS tag.
std::string cardsXml() {
    return kXmlHead + "<CARDS>" + cartaXml(kCartaSerial) + "<CARD SERIAL=\"" + kVuotaSerial +
           "\"><NO_CERTS/></CARD></CARDS>\n";
}

const std::string kNoCardXml = kXmlHead + "<CARDS><NO_CARD/></CARDS>\n";
// Sixteen blanks, which the spare-slot cases expect to be printed as the serial.
const std::string kBlankSerial(16, ' ');

// The last field of each case is the list of files the run must leave in the working folder, here
// none. An empty argument list gets the usage text even without a configuration, so it is rejected
// before the configuration is read.
TEST(TessutCommandLine, UsageUnknownCommandsAndTooFewArguments) {
    runCases({
        {"no arguments", Fixture::Cards, {}, kUsage, 1, {}},
        {"no arguments, no configuration", Fixture::NoConfig, {}, kUsage, 1, {}},
        {"unknown word", Fixture::Cards, {"x"}, kUsage, 1, {}},
        {"words are case-sensitive", Fixture::Cards, {"L"}, kUsage, 1, {}},
        {"exl is not a prefix", Fixture::Cards, {"ex"}, kUsage, 1, {}},
        {"s with five operands", Fixture::Cards, {"s", "doc.txt", "doc.p7m", "01", "1", "0"}, kUsage, 1, {}},
        {"m with four operands",
         Fixture::Cards,
         {"m", "doc.txt", "doc.tsr", "http://127.0.0.1:9/", "u"},
         kUsage,
         1,
         {}},
        {"m7 with four operands",
         Fixture::Cards,
         {"m7", "doc.txt", "doc.m7m", "http://127.0.0.1:9/", "u"},
         kUsage,
         1,
         {}},
        {"d with two operands", Fixture::Cards, {"d", "doc.m7m", "doc.p7m"}, kUsage, 1, {}},
        {"rs with seven operands",
         Fixture::Cards,
         {"rs", "doc.txt", "doc.p7m", "RS-0001", "https://127.0.0.1:9/", "tester", "pw", "12345678"},
         kUsage,
         1,
         {}},
    });
}

// Any command word, even an unknown one, gets "Config Error" when the configuration is missing, so
// the configuration is checked before the word is recognised but after the empty-argument check of
// the test above.
TEST(TessutCommandLine, MissingConfigurationWhateverTheCommand) {
    runCases({
        {"l", Fixture::NoConfig, {"l"}, "Config Error", 1, {}},
        {"l, no settings file", Fixture::NoSettings, {"l"}, "Config Error", 1, {}},
        {"xl writes no file", Fixture::NoConfig, {"xl"}, "Config Error", 1, {}},
        {"exl", Fixture::NoConfig, {"exl"}, "Config Error", 1, {}},
        {"unknown word", Fixture::NoConfig, {"x"}, "Config Error", 1, {}},
        {"s", Fixture::NoConfig, {"s", "doc.txt", "doc.p7m", "01", "1", "0", "12345678"}, "Config Error", 1, {}},
        {"d", Fixture::NoConfig, {"d", "doc.m7m", "doc.p7m", "doc.tsr"}, "Config Error", 1, {}},
    });
}

// The library failing to start still prints "no card" but exits 1, while a plain absence of cards
// exits 0. Only "xl" leaves Test.xml behind. A serial of zeros is left out completely, which gives
// an empty CARDS element.
TEST(TessutListings, TextAndXmlForEveryKindOfCard) {
    runCases({
        {"l: library not started", Fixture::NoStart, {"l"}, "no card \n", 1, {}},
        {"exl: library not started", Fixture::NoStart, {"exl"}, kNoCardXml, 1, {}},
        {"l: no card", Fixture::NoCard, {"l"}, "no card \n", 0, {}},
        {"xl: no card", Fixture::NoCard, {"xl"}, kNoCardXml, 0, {"Test.xml"}},
        {"exl: no card", Fixture::NoCard, {"exl"}, kNoCardXml, 0, {}},
        // The spare slot's serial is sixteen blanks: by the serial rule it is
        // a card, and it holds no certificate.
        {"l: spare slot", Fixture::SpareSlot, {"l"}, "Seriale carta " + kBlankSerial + "\nno certs \n", 0, {}},
        {"exl: spare slot",
         Fixture::SpareSlot,
         {"exl"},
         kXmlHead + "<CARDS><CARD SERIAL=\"" + kBlankSerial + "\"><NO_CERTS/></CARD></CARDS>\n",
         0,
         {}},
        {"l: serial of zeros", Fixture::ZeroSerial, {"l"}, "", 0, {}},
        {"exl: serial of zeros", Fixture::ZeroSerial, {"exl"}, kXmlHead + "<CARDS/>\n", 0, {}},
        // ISO-8859-1 goes through ConvertInput and comes back as the same byte.
        {"l: ISO-8859-1 serial", Fixture::LatinSerial, {"l"}, cartaText(kLatinSerial), 0, {}},
        {"exl: ISO-8859-1 serial",
         Fixture::LatinSerial,
         {"exl"},
         kXmlHead + "<CARDS>" + cartaXml(kLatinSerial) + "</CARDS>\n",
         0,
         {}},
        {"l: cards", Fixture::Cards, {"l"}, cardsText(), 0, {}},
        {"xl: cards", Fixture::Cards, {"xl"}, cardsXml(), 0, {"Test.xml"}},
        {"exl: cards", Fixture::Cards, {"exl"}, cardsXml(), 0, {}},
        {"extra arguments are ignored", Fixture::Cards, {"l", "more"}, cardsText(), 0, {}},
    });
}

// A larger Test.xml that is already there must end up exactly the printed document, so the file is
// replaced whole and not overwritten from its start; the check runs both with cards and without.
TEST(TessutListings, XlWritesTheDocumentItPrints) {
    for (Fixture fixture : {Fixture::Cards, Fixture::NoCard}) {
        Installation installation(fixture);
        testkit::writeFile(installation.workFile("Test.xml"), std::string(10000, 'x'));
        const testkit::ProgramOutput result = installation.run({"xl"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(testkit::readFile(installation.workFile("Test.xml")), result.out);
    }
}

// A folder named Test.xml makes the file unwritable: the document is still printed in full, but
// the status must be 1.
TEST(TessutListings, XlThatCannotWriteItsFileFails) {
    Installation installation(Fixture::Cards);
    std::filesystem::create_directory(installation.workFile("Test.xml"));
    const testkit::ProgramOutput result = installation.run({"xl"});
    EXPECT_EQ(result.out, cardsXml());
    EXPECT_EQ(result.exitCode, 1);
}

TEST(TessutListings, OutputThatCannotBeWrittenFails) {
    Installation installation(Fixture::Cards);
    for (const char* command : {"l", "exl"}) {
        SCOPED_TRACE(command);
        // Every write to /dev/full fails, so both listings must notice that their output was lost
        // and exit 1.
        const testkit::ProgramOutput result = installation.runRedirected({command}, "> /dev/full");
        EXPECT_EQ(result.exitCode, 1) << result.err;
    }
    // The same redirection to a device that accepts writes exits 0, so the failure above comes
    // from the write and not from redirecting.
    EXPECT_EQ(installation.runRedirected({"l"}, "> /dev/null").exitCode, 0);
}

}  // namespace
}  // namespace tessuttest
